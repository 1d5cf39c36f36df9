// The window's controls and pop-up menus: placed as designed, with the names
// the handlers, the tests and the rest of the program find them by. A wider
// fallback font moves controls apart instead of clipping their captions.
#include "window/formcontrols.h"

#include "commands/errorbox.h"
#include "commands/historymenu.h"
#include "commands/linecommands.h"
#include "commands/linemenu.h"
#include "commands/viewermenu.h"
#include "engine/core.h"
#include "lookup/weblookups.h"
#include "tray/autostart.h"
#include "tray/imagelist.h"
#include "viewer/findbar.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/parts/statusstrip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <type_traits>

namespace Window {

namespace {

// Tahoma 8 pt where it is installed, else the desktop's sans-serif at 8 pt.
QFont formFont()
{
    const QString tahoma = QStringLiteral("Tahoma");
    QFont font = QFontDatabase::families().contains(tahoma)
                     ? QFont(tahoma)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

template <typename Widget> Widget *place(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *widget = new Widget(parent);
    // Labels show check-site replies and datagram text: never as rich text.
    if constexpr (std::is_same_v<Widget, QLabel>)
        widget->setTextFormat(Qt::PlainText);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

// A check box keeps its place but is never narrower than its caption needs, so
// a wider fallback font does not clip the caption.
QCheckBox *placeCheckBox(QWidget *parent, const char *name, const QRect &geometry, const QString &caption)
{
    auto *box = place<QCheckBox>(parent, name, geometry);
    box->setText(caption);
    box->resize(qMax(geometry.width(), box->sizeHint().width()), geometry.height());
    return box;
}

QLabel *placeLabel(QWidget *parent, const char *name, const QPoint &position, const QString &text)
{
    auto *label = place<QLabel>(parent, name, QRect(position, QSize()));
    setLabelText(label, text);
    return label;
}

// Controls that share a row keep their designed places unless a wider font
// makes one reach into the next: then the rest of the row moves right, in the
// same order. Returns the right edge of the row.
int keepApart(const QList<QWidget *> &row)
{
    constexpr int gap = 4;
    int right = 0;
    for (QWidget *control : row) {
        if (control->x() < right + gap && right > 0)
            control->move(right + gap, control->y());
        right = control->geometry().right() + 1;
    }
    return right;
}

void addSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

} // namespace

void setLabelText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

void TForm1::createControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Corvane version 1.5"));
    setFont(formFont());
    // The button face as a role, not a colour: the window follows the
    // desktop's palette when it changes (to dark, say).
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    resize(483, 245);

    auto *panels = new QVBoxLayout(this);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(0);
    const auto makePanel = [this, panels](const char *name, int height) {
        auto *panel = new QFrame(this);
        panel->setObjectName(QLatin1String(name));
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setLineWidth(1);
        if (height > 0)
            panel->setFixedHeight(height);
        panels->addWidget(panel, height > 0 ? 0 : 1);
        return panel;
    };
    Panel1 = makePanel("Panel1", 49);
    Panel2 = makePanel("Panel2", 0);
    Panel3 = makePanel("Panel3", 45);
    StatusStrip1 = new StatusStrip(this);
    StatusStrip1->setObjectName(QStringLiteral("StatusStrip"));
    panels->addWidget(StatusStrip1);

    Label1 = placeLabel(Panel1, "Label1", {8, 7}, QStringLiteral("DefaultPort:"));
    Edit1 = place<QLineEdit>(Panel1, "Edit1", {72, 4, 49, 21});
    Edit1->setText(QStringLiteral("514"));
    CheckBox1 = placeCheckBox(Panel1, "CheckBox1", {123, 4, 78, 17}, QStringLiteral("Save syslog"));
    CheckBox2 =
        placeCheckBox(Panel1, "CheckBox2", {306, 5, 153, 17}, QStringLiteral("View hint for new entries"));
    Edit3 = place<QLineEdit>(Panel1, "Edit3", {384, 24, 65, 21});
    CheckBox3 = placeCheckBox(Panel1, "CheckBox3", {4, 28, 94, 17}, QStringLiteral("Ask my IP from"));
    Edit2 = place<QComboBox>(Panel1, "Edit2", {104, 27, 241, 21});
    Edit2->setEditable(true);
    Edit2->setInsertPolicy(QComboBox::NoInsert);
    Label2 = placeLabel(Panel1, "Label2", {351, 28}, QStringLiteral("all sec"));
    // Saved settings come back whole: a line edit cuts at 32,767 characters by default.
    for (QLineEdit *edit : {Edit1, Edit3, Edit2->lineEdit()})
        edit->setMaxLength(std::numeric_limits<int>::max());
    const int stripWidth = std::max(keepApart({Label1, Edit1, CheckBox1, CheckBox2}),
                                    keepApart({CheckBox3, Edit2, Label2, Edit3}));
    resize(std::max(width(), stripWidth + 8), height());

    auto *listFrame = new QVBoxLayout(Panel2);
    listFrame->setContentsMargins(1, 1, 1, 1);
    ListBox1 = new Viewer::LogListView(Panel2);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    listFrame->addWidget(ListBox1);
    m_findBar = new Viewer::FindBar(ListBox1, Panel2);
    listFrame->addWidget(m_findBar);

    Label3 = placeLabel(Panel3, "Label3", {88, 5}, QString());
    lbl1 = placeLabel(Panel3, "lbl1", {88, 24}, QString());
    Button1 = place<QPushButton>(Panel3, "Button1", {7, 6, 75, 25});
    Button1->setText(QStringLiteral("&Close"));
    Button2 = place<QPushButton>(Panel3, "Button2", {384, 5, 75, 25});
    Button2->setText(QStringLiteral("About"));

    const QList<QWidget *> tabOrder = {Edit1, CheckBox1, CheckBox2, Edit3,  CheckBox3,
                                       Edit2, ListBox1,  Button1,   Button2};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

// A menu command that fails ends in the error box here, so its exception
// never unwinds through Qt's own frames (QAction::activate), which are built
// without clean-up for exceptions and would leak.
void TForm1::connectGuarded(QAction *action, void (TForm1::*handler)())
{
    connect(action, &QAction::triggered, this,
            [this, handler] { Commands::guarded([&] { (this->*handler)(); }); });
}

void TForm1::createPopupMenu1()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto item = [this](QMenu *menu, const char *name, const QString &caption,
                             void (TForm1::*handler)()) {
        QAction *action = Commands::addMenuItem(menu, name, caption);
        if (handler)
            connectGuarded(action, handler);
        return action;
    };
    item(PopupMenu1, "Clearall1", QStringLiteral("Clear all"), &TForm1::Clearall1Click);
    item(PopupMenu1, "ClearSelectef1", QStringLiteral("Clear Selected"), &TForm1::ClearSelectef1Click);
    addSeparator(PopupMenu1, "N1");
    item(PopupMenu1, "Save1", QStringLiteral("Save"), &TForm1::Save1Click);
    addSeparator(PopupMenu1, "N2");
    // DNSQuery2 stands between Port Info and Whois among the line's commands.
    auto *dnsQuery = new QAction(QStringLiteral("DNSQuery"), PopupMenu1);
    dnsQuery->setObjectName(QStringLiteral("DNSQuery2"));
    connectGuarded(dnsQuery, &TForm1::DNSQuery1Click);
    Commands::addLineCommandItems(PopupMenu1, *m_lineCommands, m_engine->lookupSites(), dnsQuery);

    // Beside the list's own commands: copying, finding and the colours.
    addSeparator(PopupMenu1, "N5");
    m_coloursTick = Commands::addViewerItems(PopupMenu1, this, ListBox1, m_findBar);
    CompactView1 = Commands::addCompactViewItem(PopupMenu1, ListBox1);
    createLocationItems();
    item(PopupMenu1, "OpenDay1", QStringLiteral("Open day\u2026"), &TForm1::OpenDay1Click);
    Commands::addHistoryItems(PopupMenu1, this, ListBox1, *m_lineCommands->historyActions(),
                              QStringLiteral("Corvane list"));
    addSeparator(PopupMenu1, "N6");
    AlertOnPortScans1 = item(PopupMenu1, "AlertOnPortScans1", QStringLiteral("Alert on port scans"), nullptr);
    AlertOnPortScans1->setCheckable(true);
    item(PopupMenu1, "Statistics1", QStringLiteral("Statistics…"), &TForm1::showStatistics);
    item(PopupMenu1, "AcceptOnlySender1", QStringLiteral("Accept only this sender"),
         &TForm1::AcceptOnlySender1Click);
    // One action in both menus, and Ctrl+Comma anywhere in the window.
    addSeparator(PopupMenu1, "N7");
    Preferences1 =
        item(PopupMenu1, "Preferences1", QStringLiteral("Preferences…"), &TForm1::Preferences1Click);
    Preferences1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addAction(Preferences1);
}

void TForm1::createPopupMenu2()
{
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    const auto item = [this](const char *name, const QString &caption, void (TForm1::*handler)()) {
        connectGuarded(Commands::addMenuItem(PopupMenu2, name, caption), handler);
    };
    item("ExitProgram1", QStringLiteral("Close program"), &TForm1::ExitProgram1Click);
    item("ConnectRouter1", QStringLiteral("Connect Router"), &TForm1::ConnectRouter1Click);
    item("DisconnectRouter1", QStringLiteral("Disconnect Router"), &TForm1::DisconnectRouter1Click);
    addSeparator(PopupMenu2, "N4");
    item("DNSQuery1", QStringLiteral("DNS Query"), &TForm1::DNSQuery1Click);
    item("Statistics2", QStringLiteral("Statistics…"), &TForm1::showStatistics);
    PopupMenu2->addAction(Preferences1);
    Tray::addStartWithDesktopItem(PopupMenu2, m_engine->environment().startCommand);
}

} // namespace Window
