#pragma once

#include <QString>

// Record texts come from command lines, host names and devices. Shown as they are, a control
// character in one could drive a terminal (move its cursor, set its title), start a table row of
// its own, or make a spreadsheet run a formula.

// `text` with every control character (C0, DEL, C1) written as a visible escape: \t, \n, \r, \e
// for ESC, \xHH for the others (\x07, \x7f, \x9b). All else stays as it is.
QString visibleText(const QString& text);

// One CSV field of a text: a text a spreadsheet would take for a formula (beginning with =, +, -,
// @, tab or carriage return) gets a leading apostrophe; a field with a comma, a quote or a line
// break is quoted, its quotes doubled.
QString csvCell(const QString& text);

// One CSV field of a number: never prefixed, fixed notation (no exponent for a spreadsheet to
// misread) with as few digits as read back the same number.
QString csvNumber(double value);
