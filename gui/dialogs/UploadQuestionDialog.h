#pragma once
#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "core/transfer/UploadJob.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cobaltern {

// The upload job's question about an existing remote file or a missing directory. Its result is
// the pressed button's answer code, plus UploadJob::RememberAnswer when "Remember for this session"
// was ticked; closed without a button it gives UploadJob::ClosedAnswer and remembers nothing.
//
// Controls (object names as below): the top panel with LWhat and the read-only EditFilename, the
// word-wrapped LText, and PUnten with CRemember at its left and, from right to left, Button2 (the
// default), Button3, Button4, Button5 and Button1 (pressed by Escape).
class UploadQuestionDialog : public QDialog {
    Q_OBJECT
public:
    explicit UploadQuestionDialog(QWidget* parent = nullptr);

    // The n-th button pair goes to the n-th of Button1 … Button5 (caption and answer code); the
    // buttons without a pair are removed. Call once.
    void Fill(const std::string& title, const std::string& label, int highestButton,
              const std::vector<QuestionButton>& buttons, const std::string& name, const std::string& text);
    int Result() const { return result_; }

public Q_SLOTS:
    // The close box: ends with the result as it stands.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ButtonClick(int index);
    // Grows the window with its text: PUnten 8 pixels below LText, the window 8 below PUnten.
    void FitToText();

    QWidget* pTop_;
    QLabel* lWhat_;
    QLineEdit* editFilename_;
    QLabel* lText_;
    QWidget* pBottom_;
    QCheckBox* cRemember_;
    std::array<QPushButton*, 5> buttons_{};  // Button1 … Button5; null once removed
    std::array<int, 5> tags_{UploadJob::ClosedAnswer, 2, 1, 1, 1};
    int result_;
};

// Shows the question on the main thread: restores the program's minimised windows, shows a fresh
// question window modally and returns its result unchanged. Fits BackgroundUpload::ShowQuestion.
int ShowQuestion(const std::string& title, const std::string& label, int highestButton,
                 const std::vector<QuestionButton>& buttons, const std::string& name, const std::string& text);

}  // namespace cobaltern
