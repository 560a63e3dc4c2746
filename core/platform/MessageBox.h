#pragma once
#include <functional>
#include <string>

// The one seam through which the program shows a standard message box. The windowed program
// installs a handler that shows a real box; the CLI and the tests install their own answerers.
namespace cobaltern {

namespace mb {
// Box types.
inline constexpr int Warning = 0, ErrorBox = 1, Information = 2, Confirmation = 3;
// Button bits.
inline constexpr int Yes = 1 << 0, No = 1 << 1, Ok = 1 << 2, Cancel = 1 << 3, Abort = 1 << 4, Retry = 1 << 5,
                     Ignore = 1 << 6;
// Answers.
inline constexpr int IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7;
}  // namespace mb

// The most cautious answer a button set offers: Cancel, No, Abort, else OK. Given when nobody can
// be asked.
int CautiousAnswer(int buttons);

using MessageBoxHandler = std::function<int(const std::string& text, int type, int buttons)>;

// Shows a box and returns the answer code. Safe to call from any thread only if the installed
// handler is; the windowed program calls it on the main thread.
int ShowMessageBox(const std::string& text, int type, int buttons);

// Installs a handler and returns the previous one. An empty handler restores the default, which
// writes the text to stderr and takes the CautiousAnswer.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace cobaltern
