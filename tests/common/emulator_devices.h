// Devices the tests run in the in-process device emulator, and a loopback port nobody answers on.
#pragma once

#include "emulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace emutest {

// A free loopback port with nobody listening on it.
inline std::uint16_t DeadPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t sl = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl);
    ::close(fd);
    return ntohs(sa.sin_port);
}

// A device with one account and the given number of analogue channels.
inline vemu::CDeviceSpec Device(const std::string& name, int type, const std::array<std::uint8_t, 6>& mac,
                                const char* user, const char* password, int analogChannels)
{
    vemu::CDeviceSpec s;
    s.name = name;
    s.type = type;
    s.mac = mac;
    s.accounts = {{user, password}};
    s.analogChannels = analogChannels;
    return s;
}

// The camera of the device tests: type 70, analogue channels 1 and 2, MAC 00:40:48:1a:2b:3c.
inline vemu::CDeviceSpec TwoChannelCamera(const char* user, const char* password)
{
    vemu::CDeviceSpec s = Device("cam", 70, {0x00, 0x40, 0x48, 0x1a, 0x2b, 0x3c}, user, password, 2);
    s.startAnalogChannel = 1;
    return s;
}

// The server of the device tests: type 177, no analogue channels, IP channels 33 to 35.
inline vemu::CDeviceSpec IpChannelServer(const std::array<std::uint8_t, 6>& mac, const char* user,
                                         const char* password)
{
    vemu::CDeviceSpec s = Device("server", 177, mac, user, password, 0);
    s.ipChannels = 3;
    s.startIpChannel = 33;
    return s;
}

// Adds the devices in turn, each must get the next index from 0, and starts the emulator.
// Call through ASSERT_NO_FATAL_FAILURE.
inline void AddAndStart(vemu::CEmulator& emu, std::initializer_list<vemu::CDeviceSpec> devices)
{
    std::string err;
    int index = 0;
    for (const vemu::CDeviceSpec& d : devices)
        ASSERT_EQ(emu.AddDevice(d, &err), index++) << err;
    ASSERT_TRUE(emu.Start(&err)) << err;
}

} // namespace emutest
