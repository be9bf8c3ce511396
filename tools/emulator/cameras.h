// The two face-capture camera families of the emulator: a device whose serial number begins with
// "ZEV-8PK315" has IO outputs with flash lights, capture upload and FTP settings; one beginning with
// "ZEV-8PK520" describes its image settings in an ability document. Both keep the image parameter
// record. The defaults are registered with the block store (RegisterCameraDefaults).
#pragma once
#include "emulator.h"

#include <cstdint>
#include <string>

namespace vemu {

constexpr const char* kCameraModel315 = "ZEV-8PK315";
constexpr const char* kCameraModel520 = "ZEV-8PK520";
// IO outputs of a first-family camera unless set with SetCameraIOOutputs.
constexpr int kCameraDefaultIOOutputs = 2;

// 1 or 2 by the serial number's model, 0 for other devices.
int CameraFamily(const CDeviceSpec& spec);

// Registers the camera defaults with the block store.
void RegisterCameraDefaults();

// The ability document of the second family shipped by the emulator.
std::string DefaultCameraAbilityDocument();
// Replaces the ability document of the devices with this serial number (empty: the default
// again). A document without a terminating NUL in the answer is sent with noTerminator.
void SetCameraAbilityDocument(const std::string& serial, const std::string& xml, bool noTerminator = false);
// Number of IO outputs the first-family devices with this serial number report.
void SetCameraIOOutputs(const std::string& serial, int outputs);

} // namespace vemu
