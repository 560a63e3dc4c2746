#pragma once
#include <functional>
#include <optional>
#include <string>

namespace cobaltern {

class Settings;

// The master password of a settings store and what it means for the stored logins: whether they
// are encrypted with it, and whether they stay locked because it was not entered. Its hash is the
// store's "PassHash" setting.
class MasterPassword {
public:
    explicit MasterPassword(Settings& settings) : settings_(settings) {}
    MasterPassword(const MasterPassword&) = delete;
    MasterPassword& operator=(const MasterPassword&) = delete;

    std::string Password;  // of this run, in memory only; empty when none or not entered
    bool LoginsEncrypted = false;
    bool LoginsLocked = false;
    // Asks the user for the master password (the GUI shows MasterPasswordDialog in mode Enter with
    // the given text in the box); returns the entered text, or nothing when the user declined.
    // Without it nobody is asked and the logins stay locked.
    std::function<std::optional<std::string>(const std::string& shownText)> OnAsk;

    // Checks Password against "PassHash", asking through OnAsk when needed, and sets
    // LoginsEncrypted and LoginsLocked.
    void Check();
    void Set(const std::string& password);
    void Drop();

private:
    Settings& settings_;
};

}  // namespace cobaltern
