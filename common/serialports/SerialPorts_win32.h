#pragma once

#include <windows.h>
// Need the types of windows.h.
#include <cfgmgr32.h>
#include <setupapi.h>

// The system calls through which the Windows side learns of ports and their USB devices. Wine
// has no USB devices behind its ports, so tests replace entries to script a tree of devices, or
// a failing call, and put them back after.
namespace serialports::win32 {

struct SystemCalls {
    decltype(&SetupDiGetClassDevsW) getClassDevs = &SetupDiGetClassDevsW;
    decltype(&SetupDiEnumDeviceInfo) enumDeviceInfo = &SetupDiEnumDeviceInfo;
    decltype(&SetupDiDestroyDeviceInfoList) destroyDeviceInfoList = &SetupDiDestroyDeviceInfoList;
    decltype(&SetupDiOpenDevRegKey) openDevRegKey = &SetupDiOpenDevRegKey;
    decltype(&RegQueryValueExW) queryValue = &RegQueryValueExW;
    decltype(&RegCloseKey) closeKey = &RegCloseKey;
    decltype(&CM_Get_Parent) getParent = &CM_Get_Parent;
    decltype(&CM_Get_Device_IDW) getDeviceId = &CM_Get_Device_IDW;
    decltype(&CM_Get_DevNode_Registry_PropertyW) getRegistryProperty =
        &CM_Get_DevNode_Registry_PropertyW;
};

SystemCalls& systemCalls();

}  // namespace serialports::win32
