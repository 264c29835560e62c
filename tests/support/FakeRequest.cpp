#include "FakeRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

using TALVERON::HighLevelCommunication::ClientRequestResponse;
using TALVERON::HighLevelCommunication::FcgiCalls;
using TALVERON::HighLevelCommunication::type_pClientRequestResponse;

namespace vextest {

struct FakeRequest::State {
    std::mutex mtx;  // the wrapper may answer on another thread than the test reads
    std::vector<std::string> parameters;
    std::vector<char*> envp;
    std::string input;
    std::size_t uRead = 0;
    std::string output;
    FCGX_Stream in{};
    FCGX_Stream out{};
    FCGX_Stream err{};
    FCGX_Request request{};
    bool bFailWrites = false;
    bool bClosed = false;
    bool bFinished = false;
    int iExitStatus = -1;
    int iError = 0;
    bool bHandedOut = false;
};

namespace {

using State = FakeRequest::State;
using Owner = std::shared_ptr<State>;  // what the streams' data points to while the wrapper lives

State& stateOf(FCGX_Stream* stream) { return **static_cast<Owner*>(stream->data); }
State& stateOf(FCGX_Request* request) { return stateOf(request->in); }

int fakeGetStr(char* buffer, int n, FCGX_Stream* stream) {
    State& s = stateOf(stream);
    const std::lock_guard<std::mutex> lock(s.mtx);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), s.input.size() - s.uRead);
    std::memcpy(buffer, s.input.data() + s.uRead, count);
    s.uRead += count;
    return static_cast<int>(count);
}

int fakePutStr(const char* text, int n, FCGX_Stream* stream) {
    State& s = stateOf(stream);
    const std::lock_guard<std::mutex> lock(s.mtx);
    if (s.bFinished || s.bClosed) ADD_FAILURE() << "written after the finish or close";
    if (s.bFailWrites) {
        s.iError = EPIPE;
        return -1;
    }
    s.output.append(text, static_cast<std::size_t>(n));
    return n;
}

void fakeSetExitStatus(int status, FCGX_Stream* stream) {
    State& s = stateOf(stream);
    const std::lock_guard<std::mutex> lock(s.mtx);
    s.iExitStatus = status;
}

int fakeFClose(FCGX_Stream* stream) {
    State& s = stateOf(stream);
    const std::lock_guard<std::mutex> lock(s.mtx);
    if (s.bClosed) ADD_FAILURE() << "output closed twice";
    s.bClosed = true;
    return s.bFailWrites ? -1 : 0;
}

int fakeGetError(FCGX_Stream* stream) {
    State& s = stateOf(stream);
    const std::lock_guard<std::mutex> lock(s.mtx);
    return s.iError;
}

void markFinished(State& s) {
    const std::lock_guard<std::mutex> lock(s.mtx);
    if (s.bFinished) ADD_FAILURE() << "request finished or freed twice";
    s.bFinished = true;
}

void fakeFinish(FCGX_Request* request) { markFinished(stateOf(request)); }

void fakeFree(FCGX_Request* request, int) { markFinished(stateOf(request)); }

void fakeRelease(FCGX_Request* request) {
    Owner* owner = static_cast<Owner*>(request->in->data);
    const Owner keep = *owner;  // the request lives in the state; it goes last
    {
        const std::lock_guard<std::mutex> lock(keep->mtx);
        if (!keep->bFinished) ADD_FAILURE() << "request released unfinished";
    }
    delete owner;
}

const FcgiCalls kFakeCalls{fakeGetStr, fakePutStr, fakeSetExitStatus, fakeFClose,
                           fakeGetError, fakeFinish, fakeFree, fakeRelease};

std::vector<std::string> cgiParameters(const std::string& method, const std::string& path, const std::string& query,
                                       const std::string& body, const std::string& remoteAddress) {
    std::vector<std::string> p{"REQUEST_METHOD=" + method, "PATH_INFO=" + path, "QUERY_STRING=" + query,
                               "REMOTE_ADDR=" + remoteAddress, "SCRIPT_NAME=/webservice"};
    if (!body.empty()) p.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    return p;
}

}  // namespace

FakeRequest::FakeRequest(std::string method, std::string path, std::string query, std::string body,
                         std::string remoteAddress)
    : FakeRequest(cgiParameters(method, path, query, body, remoteAddress), body) {}

FakeRequest::FakeRequest(std::vector<std::string> parameters, std::string input) : state(std::make_shared<State>()) {
    state->parameters = std::move(parameters);
    for (std::string& p : state->parameters) state->envp.push_back(&p[0]);
    state->envp.push_back(nullptr);
    state->input = std::move(input);
    state->in.isReader = 1;
    state->request.in = &state->in;
    state->request.out = &state->out;
    state->request.err = &state->err;
    state->request.envp = state->envp.data();
    state->request.ipcFd = -1;
}

FakeRequest::~FakeRequest() = default;

type_pClientRequestResponse FakeRequest::wrap() {
    if (state->bHandedOut) throw std::logic_error("FakeRequest handed out twice");
    state->bHandedOut = true;
    Owner* owner = new Owner(state);
    state->in.data = state->out.data = state->err.data = owner;
    return std::make_unique<ClientRequestResponse>(&state->request, kFakeCalls);
}

type_pClientRequestResponse FakeRequest::take() {
    type_pClientRequestResponse wrapper = wrap();
    if (!wrapper->setRequest()) ADD_FAILURE() << "setRequest refused the fake request";
    return wrapper;
}

std::string FakeRequest::written() const {
    const std::lock_guard<std::mutex> lock(state->mtx);
    return state->output;
}

std::string FakeRequest::body() const {
    const std::string header = ClientRequestResponse::kResponseHeader;
    const std::string output = written();
    return output.compare(0, header.size(), header) == 0 ? output.substr(header.size()) : "";
}

bool FakeRequest::finished() const {
    const std::lock_guard<std::mutex> lock(state->mtx);
    return state->bFinished;
}

int FakeRequest::exitStatus() const {
    const std::lock_guard<std::mutex> lock(state->mtx);
    return state->iExitStatus;
}

void FakeRequest::failWrites() {
    const std::lock_guard<std::mutex> lock(state->mtx);
    state->bFailWrites = true;
}

}  // namespace vextest
