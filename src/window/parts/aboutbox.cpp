/*
 * Builds a modal about dialog as one vertical column: an enlarged heading, an optional location
 * line, an expander over a paragraph of extra text, a rule, a rich-text footer link and an OK
 * button. Toggling the expander drives setExpanded. Each time the dialog goes from hidden to
 * shown, setVisible resets every text and collapses the expander, then sizes and centres the
 * dialog, so an earlier expansion never carries over.
 */
#include "window/parts/aboutbox.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Window {

namespace {

QString windowTitleText()
{
    return QStringLiteral("Corvane");
}

QString mainInstructionText()
{
    return QStringLiteral("Corvane version 1.5");
}

QString collapsedExpanderText()
{
    return QStringLiteral("Click to see more");
}

QString expandedExpanderText()
{
    return QStringLiteral("Visit my Homepage");
}

QString expandedInformationText()
{
    // The home page address follows the request after a blank line, as plain selectable text
    // rather than a link.
    return QStringLiteral("Do you know what a port is used for, and Corvane's port.csv has no description "
                          "for it? Please send us the port number and its description, so that the next "
                          "version can tell every user.\n\n") +
           homePageAddress;
}

QString footerText()
{
    // The same address is the link target, and through linkActivated it is the URL the
    // constructor's handler opens.
    return QStringLiteral("<a href=\"%1\">The Corvane developers</a>").arg(homePageAddress);
}

} // namespace

AboutBox::AboutBox(QWidget *parent)
    : QDialog(parent), m_mainInstruction(new QLabel(this)), m_locationData(new QLabel(this)),
      m_expander(new QToolButton(this)), m_expandedInformation(new QLabel(this)), m_footer(new QLabel(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok, this))
{
    setModal(true);
    m_mainInstruction->setObjectName(QStringLiteral("mainInstruction"));
    QFont instructionFont = m_mainInstruction->font();
    // Scales whatever point size the label starts with, so a 9-point font becomes 12.6 points.
    instructionFont.setPointSizeF(instructionFont.pointSizeF() * 1.4);
    m_mainInstruction->setFont(instructionFont);

    m_locationData->setObjectName(QStringLiteral("locationData"));
    m_locationData->setTextFormat(Qt::PlainText);
    m_locationData->setWordWrap(true);
    // A fixed width gives word wrap a width to break at; the label stays hidden until
    // setLocationData receives non-empty text.
    m_locationData->setFixedWidth(360);
    m_locationData->hide();

    m_expander->setObjectName(QStringLiteral("expander"));
    m_expander->setCheckable(true);
    m_expander->setAutoRaise(true);
    m_expander->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_expander, &QToolButton::toggled, this, &AboutBox::setExpanded);

    m_expandedInformation->setObjectName(QStringLiteral("expandedInformation"));
    m_expandedInformation->setWordWrap(true);
    m_expandedInformation->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *footerLine = new QFrame(this);
    footerLine->setFrameShape(QFrame::HLine);
    footerLine->setFrameShadow(QFrame::Sunken);
    m_footer->setObjectName(QStringLiteral("footerLink"));
    m_footer->setTextFormat(Qt::RichText);
    m_footer->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_footer, &QLabel::linkActivated, this,
            [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });

    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    // With SetFixedSize the dialog takes exactly the layout's size hint, so it cannot be resized
    // by hand and follows each label or paragraph that is shown or hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_mainInstruction);
    layout->addWidget(m_locationData);
    layout->addWidget(m_expander, 0, Qt::AlignLeft);
    layout->addWidget(m_expandedInformation);
    layout->addWidget(footerLine);
    layout->addWidget(m_footer);
    layout->addWidget(m_buttons);
    m_expandedInformation->setFixedWidth(360);
    resetContents();
}

void AboutBox::setLocationData(const QString &text)
{
    m_locationData->setText(text);
    m_locationData->setVisible(!text.isEmpty());
}

void AboutBox::setVisible(bool visible)
{
    // Only the hidden-to-shown change resets and moves the dialog; adjustSize comes first so that
    // frameGeometry in centreOnScreen already has the new size.
    if (visible && !isVisible()) {
        resetContents();
        adjustSize();
        centreOnScreen();
    }
    QDialog::setVisible(visible);
}

// The same texts at every showing, with the extra information hidden.
void AboutBox::resetContents()
{
    setWindowTitle(windowTitleText());
    m_mainInstruction->setText(mainInstructionText());
    m_expandedInformation->setText(expandedInformationText());
    m_footer->setText(footerText());
    m_expander->setChecked(false);
    // setChecked(false) emits toggled only when the button was checked, so setExpanded is called
    // directly to set the caption and arrow on the first build too.
    setExpanded(false);
}

void AboutBox::setExpanded(bool expanded)
{
    m_expander->setText(expanded ? expandedExpanderText() : collapsedExpanderText());
    m_expander->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    m_expandedInformation->setVisible(expanded);
}

void AboutBox::centreOnScreen()
{
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    // The frame's centre goes to the centre of the available area: a 400x300 frame on an available
    // area of (0,0,1920,1040) gets its top-left at (760,370).
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace Window
