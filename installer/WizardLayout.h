#pragma once

// The wizard window's fixed layout, in pixels of its client area. The scripts that click
// through the wizard (kit_wizard_button in scripts/lib/wizard.sh) read the sizes and the button
// rectangles from this file: keep each on one line in the form written here.
namespace wizardlayout {

struct Rect {
    int x;
    int y;
    int width;
    int height;
};

inline constexpr int ClientWidth = 642;
inline constexpr int ClientHeight = 307;
inline constexpr int LowerPanelHeight = 78;
// The upper panel, which a page's picture fills: a picture of another size is stretched to it.
inline constexpr int UpperPanelHeight = ClientHeight - LowerPanelHeight;

// In the upper panel.
inline constexpr Rect Memo{9, 8, 464, 188};
// In the lower panel: go back, cancel, continue.
inline constexpr Rect Btnl{55, 11, 157, 51};
inline constexpr Rect btnm{247, 10, 157, 51};
inline constexpr Rect btnr{439, 10, 157, 51};

}  // namespace wizardlayout
