/*
 * Fills a Language submenu with an exclusive, checkable English item followed by one item per
 * locale-directory entry. Each item carries a number that Choose turns back into a language code
 * and passes to the chosen callback. Rebuild must run again whenever the listing should change.
 */
#include "gui/main_window/LanguageMenu.h"

#include "core/i18n/Translation.h"
#include "gui/platform/QtText.h"

#include <QActionGroup>
#include <QMenu>

#include <utility>
#include <vector>

namespace cobaltern {

LanguageMenu::LanguageMenu(QMenu& menu, std::function<void(const std::string& language)> chosen)
    : QObject(&menu), menu_(menu), items_(new QActionGroup(this)), chosen_(std::move(chosen))
{
    items_->setExclusive(true);
}

void LanguageMenu::Rebuild()
{
    menu_.clear();
    // Empties the exclusive group as well, so old items no longer take part in the ticking.
    for (QAction* action : items_->actions()) items_->removeAction(action);
    const auto addItem = [this](const QString& caption, int number) {
        QAction* item = menu_.addAction(caption, this, [this, number] { Choose(number); });
        item->setCheckable(true);
        items_->addAction(item);
        return item;
    };
    // English is ticked first; if an entry matches the current language, ticking it below unticks
    // English through the exclusive group.
    addItem(QStringLiteral("English (Default)"), -1)->setChecked(true);
    const std::vector<std::string> entries = translation::ListLanguages(translation::LocaleDirectory());
    const int ticked = translation::TickedLanguage(entries, translation::CurrentLanguage());
    for (size_t k = 0; k < entries.size(); ++k) {
        // Numbers start at 1, so number k names entries[k - 1]; English keeps -1.
        QAction* item = addItem(Q(translation::MenuCaption(entries[k])), static_cast<int>(k) + 1);
        if (static_cast<int>(k) == ticked) item->setChecked(true);
    }
}

void LanguageMenu::Choose(int number)
{
    std::string language = "en";
    if (number > 0) {
        // Listed again: the item's number counts the entries as the directory gives them now.
        const std::vector<std::string> entries = translation::ListLanguages(translation::LocaleDirectory());
        // When the directory holds fewer entries than the number, nothing is chosen and the
        // callback is not called.
        if (static_cast<size_t>(number) > entries.size()) return;
        language = entries[static_cast<size_t>(number) - 1];
    }
    chosen_(language);
}

}  // namespace cobaltern
