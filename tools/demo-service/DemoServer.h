#pragma once

#include "tools/demo-service/Scenario.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace demo {

struct Options {
    std::string bind = "127.0.0.1";
    int port = 0;
    std::string user = "demo";
    std::string key = "demo-key";
    bool userGiven = false;
    bool keyGiven = false;
    std::string version = "1.0";
    std::filesystem::path releases; // empty: no release downloads
    Scenario scenario = builtInScenario();
    int largeTargets = 0;
    int largeLocations = 0;
};

// How a path misbehaves until cleared (or for `times` requests when that is above 0).
struct Fault {
    enum class Kind { Delay, Stall, Trickle, Reset, Short, Status, ResetBody, ChunkedCut, Endless, Size };
    Kind kind = Kind::Delay;
    int ms = 0;
    long long bytes = -1;
    int code = 500;
    int times = 0;
};

class DemoServer {
public:
    explicit DemoServer(Options options);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // Binds and returns the port; throws quenwick::Error when the address cannot be used.
    int bind();
    // Serves until stop() is called from another thread.
    void run();
    void stop();

private:
    using Body = std::shared_ptr<const std::string>;

    void routes();
    void logRequest(const httplib::Request& req);
    void status(const httplib::Request& req, httplib::Response& res);
    void versionOrNotes(const httplib::Request& req, httplib::Response& res);
    void details(const httplib::Request& req, httplib::Response& res);
    void release(const httplib::Request& req, httplib::Response& res);
    void deliver(const httplib::Request& req, httplib::Response& res, int code, const char* type, Body body);
    void deliverCut(const httplib::Request& req, httplib::Response& res, const char* type, Body body,
                    const Fault& fault);
    bool takeFault(const std::string& path, Fault& fault);
    bool pause(int ms); // false when the server is stopping
    Body largeAnswer(RowOptions rowOptions);

    void controlRoutes();

    Options options_;
    std::unique_ptr<httplib::Server> server_;
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepCv_;

    std::mutex mutex_; // guards everything below
    size_t position_ = 0;
    size_t lastServed_ = 0;
    long long polls_ = 0;
    std::deque<Step> queued_;
    std::map<std::string, Fault> faults_;
    std::deque<std::string> log_;

    std::mutex largeMutex_;
    std::map<std::tuple<int, int, bool, bool>, Body> largeCache_;
};

// The request line as logged: the value of any "key" parameter replaced by ***.
std::string maskedTarget(const std::string& target);

bool isLoopbackAddress(const std::string& address);

} // namespace demo
