// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// The one instance of T that the process's code reaches: the one `main` owns and has put in
// place (Installation), or before and after that, and in a program that installs none, one of
// last resort that lives as long as the program. The place is the process's only mutable
// global: the log sink.
template <class T>
class CSingleton {
public:
    static T* Instance();

    // Puts `instance` in place while it lives, and the one before back afterwards.
    class Installation {
    public:
        explicit Installation(T& instance);
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

    private:
        T* previous;
    };

protected:
    CSingleton() = default;

private:
    static T& lastResort();
    static T* installed;
    static std::mutex instanceLock;
};

// Writes the 24-character stamp of a line, "YYYY-MM-DD HH:MM:SS.mmm ", for `time` in local
// time; returns its length. `size` must leave room for the stamp and its terminating zero.
std::size_t formatLogStamp(const timespec& time, char* buffer, std::size_t size);

// The process-wide log: stamps each message with local time to the millisecond, appends it
// to the log file when one is set and hands the finished line to one sink.
// Lines are the bytes the caller formatted (UTF-8 by convention); the file and the sink get the same bytes.
class CLog : public CSingleton<CLog> {
public:
    // Receives the finished, zero-terminated line, line feed included, on the printing thread.
    using Callback = std::function<void(const char* line)>;

    CLog() = default;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;
    virtual ~CLog();

    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // 0 when the file can be opened for appending; -1 for an empty name or a file that
    // cannot be opened. The name is kept in either case.
    int SetLogFile(const std::string& name);

    // An empty callable removes the sink. When this returns, no call to the old sink is in flight.
    // The sink may print (the lock is recursive); it must not be called with a lock held that
    // a printing thread could be waiting for.
    void SetCallback(Callback sink);

private:
    // Shared so that a sink that replaces itself while it runs stays alive until it returns.
    std::shared_ptr<const Callback> callback;
    std::string fileName;
    std::recursive_mutex fileNameLock;
    std::recursive_mutex callbackLock;
};

// The log `main` owns: `CLog log; LogInstallation installed(log);`.
using LogInstallation = CSingleton<CLog>::Installation;

template <class T>
T* CSingleton<T>::installed = nullptr;
template <class T>
std::mutex CSingleton<T>::instanceLock;

template <class T>
T& CSingleton<T>::lastResort()
{
    static T instance;
    return instance;
}

template <class T>
T* CSingleton<T>::Instance()
{
    std::lock_guard<std::mutex> guard(instanceLock);
    return installed != nullptr ? installed : &lastResort();
}

template <class T>
CSingleton<T>::Installation::Installation(T& instance)
{
    std::lock_guard<std::mutex> guard(instanceLock);
    previous = std::exchange(installed, &instance);
}

template <class T>
CSingleton<T>::Installation::~Installation()
{
    std::lock_guard<std::mutex> guard(instanceLock);
    installed = previous;
}
