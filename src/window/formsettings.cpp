// The window's side of the settings: config.cfg's six values go into the
// controls at start-up and come back from them at close; the list's settings
// in corvane.ini (its memory budget among them) go to the list, the find bar
// and the statistics window.
#include "common/workerwait.h"
#include "engine/alerts.h"
#include "engine/core.h"
#include "ipcheck/ipmonitor.h"
#include "settings/inisettings.h"
#include "settings/settingsfile.h"
#include "settings/viewsettings.h"
#include "statistics/statisticswindow.h"
#include "viewer/findbar.h"
#include "viewer/loglistmodel.h"
#include "viewer/loglistview.h"
#include "window/Unit1.h"
#include "window/parts/placement.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

namespace Window {

Engine::StartUpFace TForm1::startUpFace()
{
    Engine::StartUpFace face;
    face.applyConfigFile = [this](const auto &settings) {
        applyConfigFile(settings);
    };
    face.interval = [this] {
        return Edit3->text().toLatin1();
    };
    face.askMyIp = [this] {
        return CheckBox3->isChecked();
    };
    face.warnNoConnection = [this] {
        QMessageBox box(QMessageBox::Warning, IpCheck::warningCaption(), IpCheck::warningText(),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("NoConnectionBox"));
        box.setTextFormat(Qt::PlainText); // "<?php" is text, not a tag
        box.exec();
    };
    face.fetchWait = &Util::runOnWorker<IpCheck::FetchResult>;
    face.fillCheckSiteList = [this](const QList<QByteArray> &sites) {
        fillCheckSiteList(sites);
    };
    return face;
}

void TForm1::applyViewSettings()
{
    const Settings::ViewSettings view = Settings::ViewSettings::read(m_engine->settings());
    m_coloursTick->setChecked(view.colours);
    CompactView1->setChecked(view.compactView);
    CompactCountry1->setChecked(view.compactCountry);
    m_findBar->setToggles(view.findRegularExpression, view.findMatchCase, view.findHideMatching);
    if (!view.findText.isEmpty())
        m_findBar->restoreFilter(view.findText);
    if (view.statisticsOpen)
        statisticsWindow()->showAlongside(this);
    AlertOnPortScans1->setChecked(m_engine->alerts()->portScanAlerts());
}

// Each time corvane.ini is applied: a smaller budget lets the oldest lines go at once.
void TForm1::applyListBudget()
{
    ListBox1->logModel()->setMemoryBudget(Settings::listMemoryBudget(m_engine->settings()));
}

void TForm1::applyConfigFile(const std::optional<Settings::SavedSettings> &settings)
{
    if (!settings)
        return;
    Edit1->setText(QString::fromLatin1(settings->defaultPort));
    CheckBox1->setChecked(settings->saveSyslog);
    CheckBox2->setChecked(settings->viewHint);
    if (!settings->checkSite.isEmpty())
        Edit2->setEditText(QString::fromLatin1(settings->checkSite));
    if (!settings->interval.isEmpty())
        Edit3->setText(QString::fromLatin1(settings->interval));
    CheckBox3->setChecked(settings->askMyIp);
}

void TForm1::fillCheckSiteList(const QList<QByteArray> &sites)
{
    const QString text = Edit2->currentText();
    for (const QByteArray &site : sites)
        Edit2->addItem(QString::fromLatin1(site));
    Edit2->setCurrentIndex(-1);
    Edit2->setEditText(text);
}

Settings::ViewSettings TForm1::viewSettings() const
{
    Settings::ViewSettings view;
    view.colours = m_coloursTick->isChecked();
    view.findRegularExpression = m_findBar->regularExpression();
    view.findMatchCase = m_findBar->matchCase();
    view.findHideMatching = m_findBar->hideMatching();
    view.findText = m_findBar->text();
    view.statisticsOpen = m_statisticsWindow && m_statisticsWindow->isVisible();
    view.compactView = CompactView1->isChecked();
    view.compactCountry = CompactCountry1->isChecked();
    return view;
}

Settings::SavedSettings TForm1::savedSettings() const
{
    Settings::SavedSettings settings;
    settings.defaultPort = Edit1->text().toLatin1();
    settings.saveSyslog = CheckBox1->isChecked();
    settings.viewHint = CheckBox2->isChecked();
    settings.checkSite = Edit2->currentText().toLatin1();
    settings.interval = Edit3->text().toLatin1();
    settings.askMyIp = CheckBox3->isChecked();
    return settings;
}

// The windows still open when the program ends keep their places too: they
// are closed only after corvane.ini is written.
void TForm1::storeWindowPlacements()
{
    storePlacement(this, m_engine->settings(), Settings::Keys::MainWindowPlacement);
    if (m_statisticsWindow && m_statisticsWindow->isVisible())
        storePlacement(m_statisticsWindow, m_engine->settings(), Settings::Keys::StatisticsWindowPlacement);
}

// Every day window opens where the last one was closed.
void TForm1::placeDayWindow(QWidget *day)
{
    rememberPlacement(day, m_engine->settings(), Settings::Keys::DayWindowPlacement);
}

} // namespace Window
