// The device parameters of one of the emulator's devices, as a user would enter them.
#pragma once

#include "Device.h"
#include "emulator.h"

#include <QString>

namespace emutest {

// Address, port, account and name of device dev of the emulator (no remark).
inline CDeviceParam DeviceParam(const vemu::CEmulator& emu, int dev, const char* user, const char* password,
                                const QString& name)
{
    CDeviceParam p;
    p.strDevIP = QString::fromStdString(emu.Address(dev));
    p.nDevPort = emu.Port(dev);
    p.strUserName = QString::fromLatin1(user);
    p.strPassword = QString::fromLatin1(password);
    p.strDevName = name;
    return p;
}

} // namespace emutest
