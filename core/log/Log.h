// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Holder of one process-wide instance, created on first use.
template <class T>
class CSingleton {
public:
    static T* Instance();
    static void Destroy();

protected:
    CSingleton() = default;

private:
    static T* instance;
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

template <class T>
T* CSingleton<T>::instance = nullptr;
template <class T>
std::mutex CSingleton<T>::instanceLock;

template <class T>
T* CSingleton<T>::Instance()
{
    std::lock_guard<std::mutex> guard(instanceLock);
    if (instance == nullptr)
        instance = new T();
    return instance;
}

template <class T>
void CSingleton<T>::Destroy()
{
    std::lock_guard<std::mutex> guard(instanceLock);
    delete instance;
    instance = nullptr;
}
