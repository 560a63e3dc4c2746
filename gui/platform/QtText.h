#pragma once
// Text between the core, which holds UTF-8 in std::string, and the windows, which hold QString.
#include <QString>

#include <string>

namespace cobaltern {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace cobaltern
