#pragma once
#include <QDialog>

#include <string>
#include <vector>

class QPlainTextEdit;

namespace cobaltern {

// The window "Log": the connection test's log, shown live while the test connects.
class ConnectionLogDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectionLogDialog(QWidget* parent = nullptr);

    // Shows the lines, replacing what was shown; keeps the view at the end.
    void ShowLines(const std::vector<std::string>& lines);

    QPlainTextEdit* Memo1;
};

}  // namespace cobaltern
