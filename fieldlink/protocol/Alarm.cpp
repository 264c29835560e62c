#include "Alarm.h"

#include "CommandRunner.h"
#include "ExceptionLog.h"
#include "Logger.h"
#include "ThreadInfo.h"

#include <boost/format.hpp>

#include <mutex>

namespace ZELMARK {
namespace Fieldlink {

namespace {

std::mutex scriptMutex;
std::string& buzzerScript() {
    static std::string path = "/root/gpio_piezo_buzzer_beep.sh";
    return path;
}

// boost::hash_combine over 32-bit values, spelt out so the result does not
// depend on the width of size_t.
std::uint32_t fold(const std::vector<std::uint32_t>& entries) {
    std::uint32_t hash = 0;
    for (std::uint32_t v : entries) hash ^= v + 0x9e3779b9u + (hash << 6) + (hash >> 2);
    return hash;
}

}  // namespace

void Alarm::vSetBuzzerScript(const std::string& path) {
    std::lock_guard<std::mutex> lock(scriptMutex);
    buzzerScript() = path;
}

std::string Alarm::strGetBuzzerScript() {
    std::lock_guard<std::mutex> lock(scriptMutex);
    return buzzerScript();
}

Alarm::Alarm() {
    try {
        thBuzzer = boost::thread(&Alarm::vBuzzerThread, this);
    } catch (std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "Alarm::Alarm() failed", __FILE__, __LINE__);
    }
}

// The buzzer thread reads this object: it is stopped before the maps go.
Alarm::~Alarm() {
    thBuzzer.interrupt();
    if (thBuzzer.joinable()) thBuzzer.join();
}

void Alarm::vSet(std::uint16_t g, std::uint8_t m_, std::uint8_t m) {
    const std::uint32_t entry = (static_cast<std::uint32_t>(g) << 16) | (static_cast<std::uint32_t>(m_) << 8) | m;
    mapEntries[g].push_back(entry);
    vAlLog((boost::format("Set: g%d m_%d m%d val%d") % g % unsigned(m_) % unsigned(m) % entry).str(), 1);
}

void Alarm::vReset(std::uint16_t g) {
    vAlLog((boost::format("Reset: %d") % g).str(), 1);
    mapEntries[g].clear();
    mapBuzzerFlags[g] = false;
}

bool Alarm::bCheck(std::uint16_t g) {
    const std::vector<std::uint32_t>& entries = mapEntries[g];
    const std::uint32_t count = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t hash = count == 0 ? 0 : fold(entries);
    vAlLog((boost::format("Check: g%d count%d hash%d") % g % count % static_cast<std::int32_t>(hash)).str(), 1);

    CHECKVALUES& last = mapCheckValues[g];
    const bool result = count > last.u32Count || (hash != 0 && hash != last.u32Hash);
    last.u32Count = count;
    last.u32Hash = hash;
    mapBuzzerFlags[g] = result;
    vAlLog((boost::format("Check: g%d result%d") % g % (result ? 1 : 0)).str(), 1);
    return result;
}

void Alarm::vBuzzer(std::uint16_t g) {
    if (mapBuzzerFlags[g]) fBeepRequest = 0.5f;
}

void Alarm::vAlLog(const std::string& text, int severity) {
    TALVERON::Logger& log = TALVERON::Logger::Instance();
    if (log.isLog(severity)) log.Log("Alarm: " + text, severity);
}

void Alarm::vBuzzerThread() {
    try {
        vAlLog("BuzzerThread started " + TALVERON::strThreadIdentity(), 2);
        for (;;) {
            boost::this_thread::interruption_point();
            const float request = fBeepRequest.exchange(0.0f);
            if (request > 0) {
                const std::vector<std::string> command{strGetBuzzerScript(), "-beep",
                                                       (boost::format("%f") % request).str()};
                if (TALVERON::defaultCommandRunner()->run(command).iExitCode != 0) {
                    vAlLog("Error set Buzzer: " + command[0] + " " + command[1] + " " + command[2], 4);
                }
                continue;
            }
            boost::this_thread::sleep_for(boost::chrono::milliseconds(100));
        }
    } catch (const boost::thread_interrupted&) {
        vAlLog("BuzzerThread closed!", 2);
    } catch (std::exception& e) {
        TALVERON::ExceptionLog dropped(e, "Alarm::vBuzzerThread() failed", __FILE__, __LINE__);
    }
}

}  // namespace Fieldlink
}  // namespace ZELMARK
