#pragma once
#include <QDialog>

#include <functional>
#include <vector>

#include "gui/widgets/ControlBuilders.h"

class QPushButton;
class QTabWidget;

namespace cobaltern {

class GeneralPage;
class OptionPage;
class ServersPage;
class Settings;

// The configuration window "Configuration": the server catalogue on its "Servers" page, the
// options on the other pages. Every page keeps its edits to itself until "OK" or "Apply" commits
// them all to the settings store and writes config.xml; "Cancel" throws them away.
class ConfigWindow : public QDialog {
    Q_OBJECT
public:
    using InputBoxFunction = cfgwidgets::InputBoxFunction;

    // inputBox: empty for a standard input dialog.
    explicit ConfigWindow(Settings& cfg, QWidget* parent = nullptr, InputBoxFunction inputBox = {});
    ~ConfigWindow() override;
    // The program's manual update check for "Check now" (announcements skipped); the button
    // stays disabled without one.
    void SetUpdateCheck(std::function<void()> check);
    // Shows the page with the servers or the one with the general options.
    void ShowServersPage();
    void ShowGeneralPage();

    // Commits every page to the settings store and writes config.xml. On failure (after the box
    // that says why) the store, the master password and the choice of configuration directory
    // are as they were and every edit stays in the window.
    bool SaveAll();
    void Apply();
    // "OK": commits and closes.
    void Save();
    // An edit not yet committed.
    bool Modified() const { return modified_; }

    ServersPage& Servers() const { return *servers_; }
    GeneralPage& General() const { return *general_; }

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

private:
    void BuildButtons();
    void LoadAll();
    // Validates the option pages before anything is committed; false after a box, on the page
    // with the offending field.
    bool OptionsAcceptable();
    void SaveOptions();
    bool CommitServers();
    void Cancel();
    bool CloseQuery();
    void SetModified(bool modified);

    Settings& cfg_;
    bool modified_ = false;
    QTabWidget* PageCfg;
    ServersPage* servers_;
    GeneralPage* general_;
    // The pages of options, in the order of their tabs; the general page first.
    std::vector<OptionPage*> optionPages_;
    QPushButton* BSave;
    QPushButton* BCancel;
    QPushButton* BApply;
};

// The page the configuration window opens on.
enum class ConfigPage { Servers, General };

// "&Options..." and "Manage &servers...": refuses a read-only config.xml, warns when the master
// password was not entered (the user may stop there), then shows the window modally on the page.
// Returns whether the window was shown.
bool OpenConfiguration(Settings& cfg, QWidget* parent, ConfigPage page, ConfigWindow::InputBoxFunction inputBox = {},
                       std::function<void()> checkForUpdates = {});

}  // namespace cobaltern
