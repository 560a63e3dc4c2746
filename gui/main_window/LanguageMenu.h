#pragma once
#include <QObject>

#include <functional>
#include <string>

class QActionGroup;
class QMenu;

namespace cobaltern {

// The Language submenu: "English (Default)", then one item per entry of the locale directory, the
// current language ticked. Choosing an item hands its language code ("en" for English) on.
class LanguageMenu : public QObject {
    Q_OBJECT
public:
    LanguageMenu(QMenu& menu, std::function<void(const std::string& language)> chosen);

    // Lists the languages again, as the locale directory holds them now.
    void Rebuild();

private:
    // number -1 is English, k > 0 the k-th entry of the locale directory.
    void Choose(int number);

    QMenu& menu_;
    QActionGroup* items_;
    std::function<void(const std::string& language)> chosen_;
};

}  // namespace cobaltern
