#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// A window colour as Windows keeps it: red in the lowest byte, then green, then blue, the top
// byte zero.
using TColor = std::uint32_t;

// The colour of a page script's colour text: "#RRGGBB" or "RRGGBB" (characters after the sixth
// digit ignored), otherwise a colour name in any letter case. Anything else gives 0 (black).
TColor ColorFromHtmlText(const QString& text);

// The colour of a lower-case colour name from the 140-name table, or 0 when it is not there.
TColor ColorFromHtmlName(const QString& name);

// The names of that table, in its order.
QStringList HtmlColorNames();
