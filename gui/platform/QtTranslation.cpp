#include "gui/platform/QtTranslation.h"

#include "gui/platform/QtText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace cobaltern {

void FollowLanguageInQt()
{
    static QPointer<QTranslator> translator;
    if (!QCoreApplication::instance()) return;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
    } else {
        translator = new QTranslator(QCoreApplication::instance());
    }
    // Only beside a catalogue of our own: Qt's words in a language whose program texts stay English
    // would mix two languages in one window. The loader falls back from ll_CC to ll by itself.
    if (!translation::CatalogueInUse()) return;
    const QString name = QStringLiteral("qtbase_") + Q(translation::CurrentLanguage());
    if (translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

}  // namespace cobaltern
