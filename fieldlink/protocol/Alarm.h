#pragma once
// Limit alarms per instrument and the piezo buzzer that sounds when the set of
// alarms changed. One shared instance (Singleton<Alarm>); the buzzer thread
// runs the beep script through the command runner.

#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZELMARK {
namespace Fieldlink {

class Alarm {
public:
    struct CHECKVALUES {
        std::uint32_t u32Hash = 0;
        std::uint32_t u32Count = 0;
    };

    Alarm();
    ~Alarm();
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;

    void vSet(std::uint16_t g, std::uint8_t m_, std::uint8_t m);
    void vReset(std::uint16_t g);
    // True when g has more alarms than at its previous check, or a different non-empty set.
    bool bCheck(std::uint16_t g);
    void vBuzzer(std::uint16_t g);
    void vAlLog(const std::string& text, int severity);

    // Path of the beep script; a setting so that tests can point it elsewhere.
    static void vSetBuzzerScript(const std::string& path);
    static std::string strGetBuzzerScript();

private:
    void vBuzzerThread();

    std::map<std::uint16_t, std::vector<std::uint32_t>> mapEntries;
    std::map<std::uint16_t, CHECKVALUES> mapCheckValues;
    std::map<std::uint16_t, bool> mapBuzzerFlags;
    std::atomic<float> fBeepRequest{0.0f};
    boost::thread thBuzzer;
};

}  // namespace Fieldlink
}  // namespace ZELMARK
