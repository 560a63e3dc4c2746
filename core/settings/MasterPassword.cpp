/*
 * Keeps the in-memory master password and the stored hash setting in agreement, and derives the
 * two login flags from them. Check compares the two and may prompt through OnAsk; Set and Drop
 * rewrite the hash setting.
 */
#include "core/settings/MasterPassword.h"

#include "core/i18n/Translation.h"
#include "core/platform/MessageBox.h"
#include "core/settings/LoginCipher.h"
#include "core/settings/Settings.h"

namespace cobaltern {

void MasterPassword::Check()
{
    const std::string hash = settings_.Get(setting::PassHash);
    // No stored hash means the logins are kept unencrypted, so nothing can be locked.
    if (hash.empty()) {
        LoginsEncrypted = false;
        LoginsLocked = false;
        return;
    }
    LoginsEncrypted = true;
    if (PasswordHash(Password) == hash) {
        LoginsLocked = false;
        return;
    }
    bool entered = false;
    if (Password.empty() && OnAsk) {
        std::string shown;
        // Repeats until an answer matches or OnAsk returns nothing; each wrong answer is put back
        // in the box on the next ask.
        while (std::optional<std::string> answer = OnAsk(shown)) {
            if (PasswordHash(*answer) == hash) {
                Password = *answer;
                entered = true;
                break;
            }
            ShowMessageBox(Tr("Wrong password, please try again."), mb::ErrorBox, mb::Ok);
            shown = *answer;
        }
    }
    // A wrong password already in memory is never re-asked, so it leaves the logins locked.
    LoginsLocked = !entered;
}

void MasterPassword::Set(const std::string& password)
{
    Password = password;
    settings_.Set(setting::PassHash, PasswordHash(password));
    LoginsEncrypted = true;
    LoginsLocked = false;
}

void MasterPassword::Drop()
{
    Password.clear();
    settings_.Set(setting::PassHash, std::string());
    LoginsEncrypted = false;
    LoginsLocked = false;
}

}  // namespace cobaltern
