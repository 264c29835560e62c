#pragma once
// Command line of the stand-in host:
//   vexora_host --master FILE --socket PATH --board-root DIR [--run-commands]

#include <string>

namespace VexoraHost {

struct HostOptions {
    std::string strMaster;     // the master JSON file
    std::string strSocket;     // the FastCGI socket the web server connects to
    std::string strBoardRoot;  // folder that stands in for the board's devices and scripts
    bool bRunCommands = false; // run outside commands and set the clock for real

    // Throws std::invalid_argument with the reason for a bad command line.
    static HostOptions parse(int argc, char** argv);
    static const char* usage();
};

}  // namespace VexoraHost
