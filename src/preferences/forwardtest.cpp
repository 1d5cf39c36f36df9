/*
 * Runs a delivery test of the forwarding target typed in a line edit. start parses the trimmed
 * text and fetches the link settings through the callback. It refuses a target that loops back to
 * the program's own listeners, then hands the fixed TestLine to a ForwardProbe. The probe's
 * finished signal carries an empty string for success or a failure reason, which showOutcome turns
 * into the label text. A user edit of the target stops the probe and clears the label.
 */
#include "preferences/forwardtest.h"

#include "common/error.h"
#include "forward/forwardprobe.h"
#include "forward/target.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace Preferences {

const QByteArray ForwardTest::TestLine = QByteArrayLiteral("<14>Corvane: test line from Preferences");

ForwardTest::ForwardTest(QLineEdit *target, std::function<Forward::LinkSettings()> linkSettings,
                         QWidget *parent)
    : QWidget(parent), m_target(target), m_linkSettings(std::move(linkSettings)),
      m_button(new QPushButton(QStringLiteral("Send a test line"), this)), m_outcome(new QLabel(this)),
      m_probe(new Forward::ForwardProbe(this))
{
    m_button->setObjectName(QStringLiteral("ForwardTestButton"));
    m_outcome->setObjectName(QStringLiteral("ForwardTestOutcome"));
    // Reasons quote the typed host: plain text.
    m_outcome->setTextFormat(Qt::PlainText);
    m_outcome->setWordWrap(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    layout->addWidget(m_outcome, 1);
    connect(m_button, &QPushButton::clicked, this, &ForwardTest::start);
    connect(m_probe, &Forward::ForwardProbe::finished, this, &ForwardTest::showOutcome);
    // The outcome belongs to the target it was found for.
    connect(m_target, &QLineEdit::textEdited, this, [this] {
        m_probe->stop();
        m_outcome->clear();
    });
}

void ForwardTest::start()
{
    const QString text = m_target->text().trimmed();
    const auto target = Forward::parseForwardTarget(text);
    if (!target) {
        m_outcome->setText(text.isEmpty()
                               ? QStringLiteral("Write a target first, such as udp://192.168.1.10:514.")
                               : QStringLiteral("Not a forwarding address."));
        return;
    }
    Forward::LinkSettings settings;
    // A setting that cannot be used ends the test here. Its message becomes the outcome and
    // nothing is sent.
    try {
        settings = m_linkSettings();
    } catch (const Util::Error &error) {
        m_outcome->setText(error.message());
        return;
    }
    // The endpoints are read again at each click. The field's own check uses those captured when
    // the dialog was built, so this catches ports changed since then.
    if (const auto loop = Forward::selfForwardProblem(*target, settings.ownEndpoints)) {
        m_outcome->setText(*loop);
        return;
    }
    m_outcome->setText(QStringLiteral("Sending\u2026"));
    m_probe->start(*target, settings, TestLine);
}

void ForwardTest::showOutcome(const QString &failure)
{
    // An empty failure string is the probe's sign of success.
    m_outcome->setText(failure.isEmpty() ? QStringLiteral("delivered")
                                         : QStringLiteral("Not delivered: ") + failure);
}

} // namespace Preferences
