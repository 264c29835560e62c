#include "ClientList.h"

#include "ExceptionLog.h"
#include "JV_Client.h"
#include "JV_Database.h"
#include "Logger.h"
#include "Singleton.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace TALVERON {
namespace HighLevelCommunication {

namespace {

const char* const kTimeoutKey = "CLIENTTIMEOUT";

void vAnswerMessage(ClientRequestResponse& request, int number, const std::string& text) {
    request.startResponse();
    request.sendResponse(request.getResponseMessage(number, number, text, MsgTypInfo, MsgIconNone, MsgSevDebug, 0));
    request.finishResponse();
}

// The facade for one call. Held only meanwhile, so that a database holding
// the client list makes no cycle of the two singletons.
class DatabaseUse {
public:
    DatabaseUse() : ptDatabase(Singleton<JV_Database>::getInstance()) {}
    ~DatabaseUse() { Singleton<JV_Database>::releaseInstance(); }
    DatabaseUse(const DatabaseUse&) = delete;
    DatabaseUse& operator=(const DatabaseUse&) = delete;
    JV_Database* operator->() const { return ptDatabase; }

private:
    JV_Database* ptDatabase;
};

bool bEnded(const Client& client) {
    const int state = client.getState();
    return state == Client::kStateEnded || state == Client::kStateError;
}

}  // namespace

ClientList::ClientList() = default;

ClientList::~ClientList() {
    try {
        stopAll();
    } catch (...) {
        ExceptionLog dropped("ClientList::~ClientList() failed", __FILE__, __LINE__);
    }
}

void ClientList::setMasterJSON(JSON::JSONObject* master) {
    try {
        Json::Value timeout;
        if (master != nullptr) {
            std::lock_guard<std::mutex> lock(master->getMutex());
            const Json::Value& root = static_cast<const JSON::JSONObject*>(master)->getRootValue();
            if (root.isObject() && root["INI"].isObject() && root["INI"]["CONFIG"].isObject()) {
                timeout = root["INI"]["CONFIG"][kTimeoutKey];
            }
        }
        unsigned seconds = kDefaultClientTimeoutSeconds;
        if (timeout.isUInt() && timeout.asUInt() > 0) {
            seconds = timeout.asUInt();
        } else if (!timeout.isNull()) {
            Logger::Instance().Log("ClientList: $.INI.CONFIG.CLIENTTIMEOUT is no positive number, " +
                                       std::to_string(seconds) + " s taken",
                                   3);
        }
        std::lock_guard<std::mutex> lock(mtx);
        uClientTimeout = seconds;
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ClientList::setMasterJSON() failed");
    }
}

void ClientList::requestReceived(type_pClientRequestResponse& request, Connection* connection) {
    try {
        if (!request) return;
        const std::string& method = request->getMethod();
        const std::string& path = request->getPath();
        if (method == "POST" && path == "/login") return vLogin(request, connection);
        if (method == "GET" && path.empty()) {
            request->startResponse();
            request->sendResponse("");
            request->finishResponse();
            return;
        }
        vForward(request);
    } catch (std::exception& e) {
        if (request && !request->isFinished()) vAnswerMessage(*request, 0, "Internal Error (Clientprocessing)");
        VEX_THROW_LOG(e, "ClientList::requestReceived() failed");
    }
}

// A token the user database cannot read is not issued.
bool ClientList::bIssued(std::string& token) {
    if (token.empty()) return false;
    try {
        return DatabaseUse()->checkToken(token);
    } catch (std::exception& e) {
        ExceptionLog logged(e, "ClientList::requestReceived() token refused", __FILE__, __LINE__);
        return false;
    }
}

// Only to the client that holds the token, and only while the user
// database has it issued.
void ClientList::vForward(type_pClientRequestResponse& request) {
    std::string token = request->getRequestToken();
    if (bIssued(token)) {
        std::lock_guard<std::mutex> lock(mtx);
        for (auto& client : clients) {
            if (client->getToken() != token) continue;
            client->requestReceived(request);
            return;
        }
    }
    request->dump(2, "ClientList: Invalid Token");
    vAnswerMessage(*request, 1035, "Invalid Token");
}

// One login in progress per address; after a refused password the address
// waits kFirstLoginWaitMillis, doubled per further refusal up to
// kMaxLoginWaitMillis, counted from the refusal.
void ClientList::vLogin(type_pClientRequestResponse& request, Connection* connection) {
    const std::string address = request->getRemoteAddress();
    const std::uint64_t now = comTime.u64GetActTimeMillis();
    {
        std::lock_guard<std::mutex> lock(mtx);
        vSettleLogins(now);
        LoginAttempts& attempts = logins[address];
        if (attempts.ptPending == nullptr && now >= attempts.u64NextMillis) {
            auto client = std::make_unique<JV_Client>(connection);
            attempts.ptPending = client.get();
            client->start();
            client->requestReceived(request);
            clients.push_back(std::move(client));
            return;
        }
    }
    Logger::Instance().Log("ClientList: login from " + address + " refused, too many attempts", 3);
    vAnswerMessage(*request, 1036, "Too many login attempts");
}

// Under mtx. Reads the state before the outcome: a refused client records
// its refusal before it leaves the running state.
void ClientList::vSettleLogins(std::uint64_t now) {
    for (auto it = logins.begin(); it != logins.end();) {
        LoginAttempts& a = it->second;
        if (a.ptPending != nullptr) {
            const bool running = !bEnded(*a.ptPending);
            const bool succeeded = !a.ptPending->getToken().empty();
            const std::uint64_t refused = a.ptPending->getLoginFailedMillis();
            if (succeeded) {
                it = logins.erase(it);
                continue;
            }
            if (refused != 0) {
                ++a.uFailures;
                const unsigned shift = std::min(a.uFailures - 1, 5u);
                a.u64NextMillis = refused + std::min(kFirstLoginWaitMillis << shift, kMaxLoginWaitMillis);
                a.ptPending = nullptr;
            } else if (!running) {
                a.ptPending = nullptr;
            }
        }
        // Quiet long enough, or the clock was set back: the address starts afresh.
        const bool clockSetBack = now < a.u64NextMillis && a.u64NextMillis - now > kMaxLoginWaitMillis;
        if (a.ptPending == nullptr && (clockSetBack || now >= a.u64NextMillis + kMaxLoginWaitMillis)) {
            it = logins.erase(it);
            continue;
        }
        ++it;
    }
}

void ClientList::telegramReceived(Connection* connection, type_pTelegram& telegram) {
    try {
        std::lock_guard<std::mutex> lock(mtx);
        for (auto& client : clients) client->telegramReceived(connection, telegram);
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ClientList::telegramReceived() failed");
    }
}

void ClientList::sendTelegramtoClient(std::string& token, type_pTelegram& telegram) {
    try {
        if (token.empty()) return;
        std::lock_guard<std::mutex> lock(mtx);
        for (auto& client : clients) {
            if (client->getToken() != token) continue;
            client->telegramReceived(nullptr, telegram);
            return;
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ClientList::sendTelegramtoClient() failed");
    }
}

// Joined outside the lock: a client thread may be broadcasting to the list.
void ClientList::removeFinishedClients() {
    try {
        std::vector<std::unique_ptr<Client>> finished;
        {
            std::lock_guard<std::mutex> lock(mtx);
            auto ended = std::stable_partition(clients.begin(), clients.end(),
                                               [](const std::unique_ptr<Client>& c) { return !bEnded(*c); });
            std::move(ended, clients.end(), std::back_inserter(finished));
            clients.erase(ended, clients.end());
            vSettleLogins(comTime.u64GetActTimeMillis());
        }
        for (auto& client : finished) client->stop();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ClientList::removeFinishedClients() failed");
    }
}

void ClientList::checkClientTimeouts() {
    try {
        std::lock_guard<std::mutex> lock(mtx);
        for (auto& client : clients) {
            if (client->getState() != Client::kStateRunning) continue;
            if (client->countIdle() <= uClientTimeout) continue;
            Logger::Instance().Log("ClientList: client ends, idle longer than " + std::to_string(uClientTimeout) +
                                       " s",
                                   2);
            client->requestEnd();
        }
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ClientList::checkClientTimeouts() failed");
    }
}

void ClientList::stopAll() {
    try {
        std::vector<std::unique_ptr<Client>> all;
        {
            std::lock_guard<std::mutex> lock(mtx);
            all.swap(clients);
            logins.clear();
        }
        for (auto& client : all) client->requestEnd();
        for (auto& client : all) client->stop();
    } catch (std::exception& e) {
        VEX_THROW_LOG(e, "ClientList::stopAll() failed");
    }
}

std::size_t ClientList::size() {
    std::lock_guard<std::mutex> lock(mtx);
    return clients.size();
}

}  // namespace HighLevelCommunication
}  // namespace TALVERON
