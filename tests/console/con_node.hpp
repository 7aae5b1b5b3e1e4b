// A stand-in for a node of a server cluster (Galera) between MORVANTE and the
// test server, for what only a cluster does: the protocol goes through to the
// test server, and the test's script may answer a statement itself as a node
// would (its error, e.g. 1047 "WSREP has not yet prepared node for
// application use"), or send the server another statement in its place (the
// cluster's settings a node shows). Every other answer is the test server's.
// The stand-in offers no TLS, so the statements can be read.
#pragma once

#include "server_env.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class cluster_node {
public:
    // What the node does with a statement instead of passing it on.
    struct answer {
        unsigned error = 0;  // refuses it with this error, state and message
        std::string state = "HY000";
        std::string message;
        std::optional<std::string> instead;  // or sends the server this statement
        bool cut = false;  // or sends it on and cuts the connection before the answer
    };
    using script = std::function<std::optional<answer>(const std::string& statement)>;

    explicit cluster_node(script s) : act(std::move(s))
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
            ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            throw std::runtime_error("the cluster node's stand-in cannot listen");
        listening = ntohs(at.sin_port);
        acceptor = std::thread([this] { accept_all(); });
    }
    ~cluster_node()
    {
        ::shutdown(listener, SHUT_RDWR);
        acceptor.join();
        {
            std::lock_guard<std::mutex> held(lock);
            for (const int fd : open)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : relays)
            t.join();
        ::close(listener);
    }
    cluster_node(const cluster_node&) = delete;
    cluster_node& operator=(const cluster_node&) = delete;

    unsigned port() const { return listening; }

private:
    void accept_all()
    {
        for (;;) {
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0)
                return;
            std::lock_guard<std::mutex> held(lock);
            relays.emplace_back([this, client] { relay(client); });
        }
    }

    int connect_server()
    {
        const server_settings s = *test_server_settings();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(s.port));
        ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    static bool send_all(int fd, const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    static std::string packet(uint8_t sequence, const std::string& payload)
    {
        const size_t n = payload.size();
        std::string bytes{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                          static_cast<char>((n >> 16) & 0xFF), static_cast<char>(sequence)};
        return bytes + payload;
    }

    // A whole packet from the front of buffer, taken off it.
    static std::optional<std::string> take_packet(std::string& buffer)
    {
        if (buffer.size() < 4)
            return std::nullopt;
        const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(buffer[i])); };
        const size_t length = byte(0) | byte(1) << 8 | byte(2) << 16;
        if (buffer.size() < 4 + length)
            return std::nullopt;
        std::string whole = buffer.substr(0, 4 + length);
        buffer.erase(0, 4 + length);
        return whole;
    }

    // The server's greeting without CLIENT_SSL among its capabilities.
    static void without_tls(std::string& greeting)
    {
        size_t at = greeting.find('\0', 5);  // the end of the server's version text
        at += 1 + 4 + 8 + 1;                 // connection id, scramble, filler
        if (at + 2 <= greeting.size())
            greeting[at + 1] = static_cast<char>(greeting[at + 1] & ~0x08);
    }

    // What goes to the server for a packet of the client, or the answer
    // the node gives itself.
    bool from_client(const std::string& whole, int client, int server)
    {
        const bool query = whole.size() > 5 && whole[3] == 0 && whole[4] == 0x03;
        std::optional<answer> a;
        if (query) {
            std::lock_guard<std::mutex> held(lock);
            a = act(whole.substr(5));
        }
        if (!a)
            return send_all(server, whole);
        if (a->cut) {
            send_all(server, whole);
            return false;
        }
        if (a->instead)
            return send_all(server, packet(0, "\x03" + *a->instead));
        std::string payload{'\xFF', static_cast<char>(a->error & 0xFF), static_cast<char>(a->error >> 8), '#'};
        payload += a->state + a->message;
        return send_all(client, packet(1, payload));
    }

    void relay(int client)
    {
        const int server = connect_server();
        {
            std::lock_guard<std::mutex> held(lock);
            open.push_back(client);
            if (server >= 0)
                open.push_back(server);
        }
        std::string client_bytes;
        std::string greeting;
        bool greeted = false;
        char buffer[65536];
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (server >= 0 && ::poll(fds, 2, -1) > 0) {
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                std::string bytes(buffer, static_cast<size_t>(n));
                if (!greeted) {
                    greeting += bytes;
                    std::optional<std::string> first = take_packet(greeting);
                    if (!first)
                        continue;
                    without_tls(*first);
                    bytes = *first + greeting;
                    greeted = true;
                }
                if (!send_all(client, bytes))
                    break;
            }
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                client_bytes.append(buffer, static_cast<size_t>(n));
                bool sent = true;
                while (sent)
                    if (std::optional<std::string> whole = take_packet(client_bytes))
                        sent = from_client(*whole, client, server);
                    else
                        break;
                if (!sent)
                    break;
            }
        }
        std::lock_guard<std::mutex> held(lock);
        std::erase(open, client);
        std::erase(open, server);
        ::close(client);
        if (server >= 0)
            ::close(server);
    }

    script act;
    int listener = -1;
    unsigned listening = 0;
    std::thread acceptor;
    std::mutex lock;
    std::vector<int> open;
    std::vector<std::thread> relays;
};
