#pragma once

// The kit's programs on the desktop: their windows carry the kit's icon and belong to the
// package's menu entry (NAME.desktop, NAME the kit's name in its description), so that the
// desktop shows that icon and groups the wizard's and the flasher's windows under the entry.
// Called once the application object exists.
void ShowProgramAsTheKit();
