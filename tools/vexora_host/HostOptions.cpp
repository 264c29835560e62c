#include "HostOptions.h"

#include <stdexcept>

namespace VexoraHost {

const char* HostOptions::usage() {
    return "usage: vexora_host --master FILE --socket PATH --board-root DIR [--run-commands]";
}

HostOptions HostOptions::parse(int argc, char** argv) {
    HostOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--run-commands") {
            options.bRunCommands = true;
            continue;
        }
        std::string* target = arg == "--master"       ? &options.strMaster
                              : arg == "--socket"     ? &options.strSocket
                              : arg == "--board-root" ? &options.strBoardRoot
                                                      : nullptr;
        if (target == nullptr) throw std::invalid_argument("unknown option " + arg);
        if (i + 1 >= argc || std::string(argv[i + 1]).empty()) throw std::invalid_argument("missing value of " + arg);
        *target = argv[++i];
    }
    if (options.strMaster.empty()) throw std::invalid_argument("--master is needed");
    if (options.strSocket.empty()) throw std::invalid_argument("--socket is needed");
    if (options.strBoardRoot.empty()) throw std::invalid_argument("--board-root is needed");
    // libfcgi reads "host:port" as a TCP address.
    if (options.strSocket.find(':') != std::string::npos) throw std::invalid_argument("--socket takes a file path");
    return options;
}

}  // namespace VexoraHost
