/*
 * Checks version and elevation first, then takes the icon from the button's own style.
 */
#include "ElevationShield.h"

#include <QAbstractButton>
#include <QStyle>

#include "RunElevatedSupport.h"
#include "tools.h"

namespace {

constexpr int WinVistaCode = 8;

}  // namespace

void ShowElevationShield(QAbstractButton* button) {
    if (WindowsVersionCode() < WinVistaCode || RunElevatedSupport::ProcessIsElevated()) {
        return;
    }
    const QIcon shield = button->style()->standardIcon(QStyle::SP_VistaShield, nullptr, button);
    // Setting a null icon would clear one the button already has.
    if (!shield.isNull()) {
        button->setIcon(shield);
    }
}
