// The stand-in web-service host: loads the master JSON, builds the
// dispatcher with the box's device connection and serves FastCGI requests
// on a socket until SIGTERM or SIGINT.
//
//   vexora_host --master FILE --socket PATH --board-root DIR [--run-commands]
//
// Exit status: 0 after a clean stop, 1 when the start failed, 2 for a bad
// command line, 3 when the stop took too long.
#include "BoardSandbox.h"
#include "FcgiAcceptLoop.h"
#include "HostOptions.h"
#include "LoggingClockSetter.h"
#include "LoggingCommandRunner.h"
#include "StopSignal.h"

#include "ClientRequestResponse.h"
#include "Clock.h"
#include "CommandRunner.h"
#include "Dispatcher.h"
#include "JSONObject.h"
#include "JV_Connection.h"
#include "Logger.h"

#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

using namespace TALVERON;
using namespace TALVERON::HighLevelCommunication;

namespace {

void log(const std::string& text, int severity) { Logger::Instance().Log("vexora_host: " + text, severity); }

void vHandOn(Dispatcher& dispatcher, Connection* connection, FCGX_Request* accepted) {
    try {
        type_pClientRequestResponse request = std::make_unique<ClientRequestResponse>(accepted);
        if (!request->setRequest()) log("request body could not be read", 3);
        dispatcher.requestReceived(request, connection);
    } catch (const std::exception& e) {
        log(std::string("request failed: ") + e.what(), 4);
    }
}

int serve(const VexoraHost::HostOptions& options, VexoraHost::StopSignal& stop) {
    JSON::JSONObject master;
    master.loadFromFile(options.strMaster);
    Logger::Instance().configure(master.getRootValue()["INI"]["CONFIG"]["LOGFILE"]);
    log("master " + options.strMaster + ", board root " + options.strBoardRoot +
            (options.bRunCommands ? ", outside commands run" : ", outside commands logged only"),
        2);
    VexoraHost::BoardSandbox sandbox(options.strBoardRoot);
    if (!options.bRunCommands) {
        setDefaultCommandRunner(std::make_shared<VexoraHost::LoggingCommandRunner>());
        setDefaultClockSetter(std::make_shared<VexoraHost::LoggingClockSetter>());
    }
    VexoraHost::FcgiAcceptLoop loop(options.strSocket);

    auto dispatcher = std::make_unique<Dispatcher>();
    dispatcher->setMasterJSON(master);
    auto made = std::make_unique<JV_Connection>();
    made->setParameter("CONNECTION_TYPE", JV_Connection::kTypeInstrumentLink);
    Connection* connection = dispatcher->addConnection(std::move(made));
    dispatcher->start();
    stop.vStart([&loop] { loop.vStop(); });
    log("serving on " + options.strSocket, 2);

    const bool accepted = loop.bRun([&](FCGX_Request* request) { vHandOn(*dispatcher, connection, request); });
    log(accepted ? "accept loop ended" : "accept loop failed", accepted ? 2 : 4);
    dispatcher->stopp();
    dispatcher.reset();  // the last user of the connection list: the device connection closes
    log("stopped", 2);
    stop.vStopped();
    return accepted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    VexoraHost::HostOptions options;
    try {
        options = VexoraHost::HostOptions::parse(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "vexora_host: %s\n%s\n", e.what(), VexoraHost::HostOptions::usage());
        return 2;
    }
    // A browser that went away must not end the process while its answer is written.
    signal(SIGPIPE, SIG_IGN);
    VexoraHost::StopSignal stop;  // before any thread starts
    try {
        const int status = serve(options, stop);
        Logger::Instance().ForceFlushLog();
        return status;
    } catch (const std::exception& e) {
        log(std::string("start failed: ") + e.what(), 5);
        Logger::Instance().ForceFlushLog();
        std::fprintf(stderr, "vexora_host: %s\n", e.what());
        return 1;
    }
}
