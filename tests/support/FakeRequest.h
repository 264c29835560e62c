#pragma once
// A web request for tests: an FCGX_Request over memory streams, answered
// through the wrapper's function table. What the wrapper writes, the exit
// status and the finish stay readable after the wrapper is gone, and the
// wrapper may outlive this object. Misuse by the wrapper (a write after the
// finish, a second finish, a release without finish) fails the test. The
// wrapper may answer on another thread while the test reads.

#include "ClientRequestResponse.h"

#include <memory>
#include <string>
#include <vector>

namespace vextest {

class FakeRequest {
public:
    FakeRequest(std::string method, std::string path, std::string query = "", std::string body = "",
                std::string remoteAddress = "127.0.0.1");
    // Raw CGI parameters ("NAME=value") and input stream, for requests the
    // other constructor cannot make (a wrong CONTENT_LENGTH, no method).
    // Name the vector type: a braced list of one text picks the other one.
    FakeRequest(std::vector<std::string> parameters, std::string input);
    ~FakeRequest();
    FakeRequest(const FakeRequest&) = delete;
    FakeRequest& operator=(const FakeRequest&) = delete;

    // The wrapper, setRequest done (a refusal fails the test). Once.
    TALVERON::HighLevelCommunication::type_pClientRequestResponse take();
    // The wrapper before setRequest. Once, instead of take.
    TALVERON::HighLevelCommunication::type_pClientRequestResponse wrap();

    std::string written() const;  // header and body as written
    std::string body() const;     // what follows the header
    bool finished() const;        // finished or freed
    int exitStatus() const;       // -1 when never set
    // Writes fail from now on.
    void failWrites();

    struct State;

private:
    std::shared_ptr<State> state;
};

}  // namespace vextest
