// visagio-emulator: plays the devices of a scenario until SIGINT/SIGTERM or the "quit" command.
// Control lines on standard input (see docs/emulator-scenario.md); end of input does not stop it.
#include "emulator.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string scenario;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--scenario") && i + 1 < argc)
            scenario = argv[++i];
        else if (!std::strcmp(argv[i], "--help")) {
            std::printf("usage: visagio-emulator --scenario <file.json>\n");
            return 0;
        }
    }
    if (scenario.empty()) {
        std::fprintf(stderr, "visagio-emulator: --scenario <file.json> is required\n");
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // every thread inherits the mask
    std::signal(SIGPIPE, SIG_IGN);

    // Video frames are drawn with text: a GUI application, without a screen unless one is asked for.
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    vemu::CEmulator emu;
    std::string error;
    if (!emu.LoadScenarioFile(scenario, &error) || !emu.Start(&error)) {
        std::fprintf(stderr, "visagio-emulator: %s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < emu.DeviceCount(); ++i)
        std::printf("device %d %s type %d listening %s:%u\n", i, emu.Spec(i).name.c_str(), emu.Spec(i).type,
                    emu.Address(i).c_str(), unsigned(emu.Port(i)));
    std::printf("ready\n");
    std::fflush(stdout);

    std::thread control([&emu] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "quit") {
                std::printf("ok\n");
                std::fflush(stdout);
                kill(getpid(), SIGTERM);
                return;
            }
            std::string answer = emu.ExecuteControl(line);
            if (!answer.empty()) {
                std::printf("%s\n", answer.c_str());
                std::fflush(stdout);
            }
        }
    });
    control.detach(); // may sit in a blocking read of standard input until the process ends
    int sig = 0;
    sigwait(&stopSignals, &sig);
    emu.Stop();
    std::fflush(stdout);
    std::_Exit(0);
}
