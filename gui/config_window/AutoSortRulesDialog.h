#pragma once
#include <QDialog>

#include "gui/widgets/ControlBuilders.h"

class QLabel;
class QPushButton;

namespace cobaltern {

class KeyValueGrid;
class ServerRecord;

// "Auto-Sort Rules": a server's rules, one per extension, each naming the directory that files
// with the extension go to. Made with the configuration window and used for every server.
class AutoSortRulesDialog : public QDialog {
    Q_OBJECT
public:
    AutoSortRulesDialog(QWidget* parent, cfgwidgets::InputBoxFunction inputBox);

    // The record whose rules are edited: read when the window opens, written on OK. Set before
    // showing.
    void SetServer(ServerRecord* server) { server_ = server; }

    void BNewRuleClick();
    void BDeleteRuleClick();

    QLabel* LExplain;
    QPushButton* BNewRule;
    QPushButton* BDeleteRule;
    KeyValueGrid* AutoSortData;
    QPushButton* BOk;
    QPushButton* BCancel;

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    cfgwidgets::InputBoxFunction inputBox_;
    ServerRecord* server_ = nullptr;
};

}  // namespace cobaltern
