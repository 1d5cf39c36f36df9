#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QToolButton;

// The About box AdvTaskDialog1, laid out like a task dialog: a main
// instruction, an expander over extra information that starts hidden, a
// footer link to the home page and one OK button. Every showing starts from
// the same texts, collapsed and centred on the screen. The link opens the home
// page in the browser and leaves the box open.
namespace Window {

inline const QString homePageAddress = QStringLiteral("https://corvane.example/");

class AboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget *parent = nullptr);

    // A line under the version on the location data in use ("Countries and
    // networks from the location data of 29 October 2022.") or on how to get
    // it; none while empty.
    void setLocationData(const QString &text);

    void setVisible(bool visible) override;

private:
    void resetContents();
    void setExpanded(bool expanded);
    void centreOnScreen();

    QLabel *m_mainInstruction;
    QLabel *m_locationData;
    QToolButton *m_expander;
    QLabel *m_expandedInformation;
    QLabel *m_footer;
    QDialogButtonBox *m_buttons;
};

} // namespace Window
