#pragma once
// Small helpers the option pages share.
#include <QComboBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include <cstdint>

#include "core/settings/Settings.h"
#include "gui/platform/QtTranslation.h"

namespace cobaltern::optioncontrols {

// A titled group at the end of the page; caption is marked with TrNoop.
inline QGroupBox* Group(const char* caption, QWidget* page, QVBoxLayout* layout)
{
    auto* group = new QGroupBox(TrQ(caption), page);
    layout->addWidget(group);
    return group;
}

// The setting's value as the combo's item, when it names one; otherwise no item is shown and the
// setting stays as it is (StoreIndex).
inline void ShowIndex(QComboBox& combo, int32_t value)
{
    combo.setCurrentIndex(value >= 0 && value < combo.count() ? value : -1);
}

// A combo without an item (a stored value it does not offer) leaves its setting alone.
inline void StoreIndex(Settings& cfg, IntKey key, const QComboBox& combo)
{
    if (combo.currentIndex() >= 0) cfg.Set(key, static_cast<int32_t>(combo.currentIndex()));
}

}  // namespace cobaltern::optioncontrols
