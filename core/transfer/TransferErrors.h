/*
 * Holds the untranslated texts of the errors that the upload job and its protocols raise. TrNoop
 * marks each one for translation, and the code that raises it passes it through Tr, as the job
 * does with Tr(UploadErrors::DirectoryCreation).
 */
#pragma once
#include "core/i18n/Translation.h"

namespace cobaltern {

// Texts of the errors the job and its protocols raise (translated where raised).
namespace UploadErrors {
inline constexpr const char* MissingLocalFile = TrNoop("A file you are trying to upload does not exist.");
inline constexpr const char* DirectoryCreation =
    TrNoop("Could not create directory. Please create the directory manually and try again.");
inline constexpr const char* ConnectionLost = TrNoop("Lost connection to the server. Please try again.");
inline constexpr const char* UnexpectedReply = TrNoop("Unexpected server response!");
inline constexpr const char* ProgramMissing = TrNoop("Some required files are missing. Please reinstall Cobaltern.");
inline constexpr const char* NoFreeName = TrNoop("Could not rename file - no free filename found");
// The %s takes the directory that could not be entered; Format fills it in where the error is
// raised.
inline constexpr const char* DirectoryNotEntered = TrNoop("The directory \"%s\" could not be entered on the server.");
// Raised by ProtocolHost::LogIn instead of connecting when the server record carries a stored user
// name or password.
inline constexpr const char* LoginsLocked =
    TrNoop("The logins are locked because the master password was not entered, so the user name and password of "
           "this server cannot be used. Enter the master password and try again.");
inline constexpr const char* NoLogin =
    TrNoop("The server asks for a login, but no user name and password are set for it.");
}  // namespace UploadErrors

}  // namespace cobaltern
