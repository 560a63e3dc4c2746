#include "gui/config_window/ConnectionLogDialog.h"

#include "gui/platform/QtText.h"
#include "gui/platform/QtTranslation.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace cobaltern {

ConnectionLogDialog::ConnectionLogDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(TrQ("Log"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // a log line is read whole in a small window
    Memo1->setAccessibleName(TrQ("Log"));
    layout->addWidget(Memo1);
    // A fixed dialog border: the window keeps its size.
    setFixedSize(469, 300);
}

void ConnectionLogDialog::ShowLines(const std::vector<std::string>& lines)
{
    QString text;
    for (const std::string& line : lines) {
        text += Q(line);
        text += QLatin1Char('\n');
    }
    if (text == Memo1->toPlainText()) return;
    Memo1->setPlainText(text);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

}  // namespace cobaltern
