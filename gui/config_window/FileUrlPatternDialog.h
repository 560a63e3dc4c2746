#pragma once
#include <QDialog>

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cobaltern {

// "HTTP URL Regex": the expression that finds the uploaded file's address in a form server's
// answer, and the number of its bracketed group that holds the address. Says while it is typed
// whether the expression compiles.
class FileUrlPatternDialog : public QDialog {
    Q_OBJECT
public:
    FileUrlPatternDialog(QWidget* parent, const std::string& regex, int32_t matchPos);

    // The edits' contents after OK, the values that came in otherwise.
    const std::string& Regex() const { return regex_; }
    int32_t MatchPos() const { return matchPos_; }

    void BOkClick();

    QLabel* LExplain;
    QLineEdit* ERegex;
    QLineEdit* EMatchPos;
    QLabel* LRegexState;
    QPushButton* BOk;
    QPushButton* BCancel;

private:
    void ShowRegexState();

    std::string regex_;
    int32_t matchPos_;
};

}  // namespace cobaltern
