#include "engine/Engine.h"

#include "platform/Debugger.h"
#include "platform/FileIO.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <string>
#include <utility>

namespace GAME {
namespace {

// The HTML line of each priority; debug messages never reach the files.
char const* HtmlLineFormat(LogPriority priority)
{
    switch (priority) {
    case LOG_NORMAL:
    case LOG_WARNING:
        return "<font color=\"#000000\">%u: %s</font><br>";
    case LOG_ERROR:
        return "<b><font color=\"#FF0000\">%u: %s</font></b><br>";
    case LOG_SCRIPT:
        return "<font color=\"#0000FF\">%u: %s</font><br>";
    case LOG_SCRIPT_ERROR:
        return "<font color=\"#4400CC\">%u: %s</font><br>";
    case LOG_WARNING_HIGHLIGHT:
        return "<font color=\"#00FFFF\">%u: %s</font><br>";
    default:
        return "%u: %s";
    }
}

char const* XmlPriorityWord(LogPriority priority)
{
    switch (priority) {
    case LOG_ERROR:
        return "error";
    case LOG_WARNING:
    case LOG_WARNING_HIGHLIGHT:
        return "warning";
    case LOG_SCRIPT:
        return "script";
    case LOG_SCRIPT_ERROR:
        return "scripterr";
    default:
        return "normal";
    }
}

// Message text comes from peers and files too: markup characters become
// entities, so that no message can open or close an element of either log.
void AppendMarkupEscaped(std::string& out, char c)
{
    switch (c) {
    case '&':
        out += "&amp;";
        break;
    case '<':
        out += "&lt;";
        break;
    case '>':
        out += "&gt;";
        break;
    case '"':
        out += "&quot;";
        break;
    default:
        out += c;
        break;
    }
}

// Escaped; line feeds become "<br>" and tabs four non-breaking spaces.
std::string ToHtmlText(char const* text)
{
    std::string html;
    for (char const* c = text; *c != '\0'; ++c) {
        if (*c == '\n')
            html += "<br>";
        else if (*c == '\t')
            html += "&nbsp;&nbsp;&nbsp;&nbsp;";
        else
            AppendMarkupEscaped(html, *c);
    }
    return html;
}

// Escaped; control characters that XML 1.0 does not allow even as references
// become '?', so the file stays well-formed.
std::string ToXmlText(char const* text)
{
    std::string xml;
    for (char const* c = text; *c != '\0'; ++c) {
        auto const byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 && *c != '\t' && *c != '\n' && *c != '\r')
            xml += '?';
        else
            AppendMarkupEscaped(xml, *c);
    }
    return xml;
}

// The log files are where the engine reports, so their own failure goes to
// the debugger output (standard error).
// Why the log at `path` could not be opened, `error` its errno and `notice`
// what the file calls said of what another account put on its way, if
// anything: said in one line, as the game goes on without it.
void ReportUnopenedLog(std::string const& path, int error, std::string const& notice)
{
    // A pipe with no reader is refused at once rather than waited on: said
    // as such, not as a missing file.
    std::string const why = !notice.empty()  ? notice
                            : error == ENXIO ? DescribeFileError(error)
                                             : DescribeOpenError(error);
    std::string const line = "Engine: could not open the log file " + path + " (" + why + ")\n";
    OutputDebugText(line.c_str());
}

void ReportUnwrittenLog(std::string const& path, int error)
{
    std::string const line =
        "Engine: could not write the log file " + path + " (" + DescribeOpenError(error) + "); it ends there\n";
    OutputDebugText(line.c_str());
}

char const kXmlClose[] = "</log>\n";

} // namespace

void Engine::Log(LogPriority priority, uint32_t category, char const* format, ...) const
{
    if (category != gLogRelease)
        return;
    // Before start-up names the category (gLogRelease is 0 then, or another
    // engine's), a message for the files is kept until they are open.
    bool const early = category == 0 || GetLogCategoryName(category).empty();
    if (early && m_logStarted)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (!early) {
        WriteLogMessage(priority, category, text);
        return;
    }
    if (priority == LOG_DEBUG)
        return;
    CriticalSectionLock lock(m_logLock);
    if (m_earlyLogMessages.size() < kMaxEarlyLogMessages)
        m_earlyLogMessages.emplace_back(priority, text);
}

void Engine::WriteEarlyLogMessages()
{
    std::vector<std::pair<LogPriority, std::string>> messages;
    {
        CriticalSectionLock lock(m_logLock);
        messages.swap(m_earlyLogMessages);
        m_logStarted = true;
    }
    for (auto const& [priority, text] : messages)
        WriteLogMessage(priority, gLogRelease, text.c_str());
}

void Engine::WriteLogMessage(LogPriority priority, uint32_t category, char const* text) const
{
    if (priority == LOG_DEBUG || category != gLogRelease || !m_logEnabled)
        return;
    std::string const html = ToHtmlText(text);
    std::string const xml = ToXmlText(text);

    CriticalSectionLock lock(m_logLock);
    std::string const name = GetLogCategoryName(category);
    unsigned const frame = GetFrameCount();
    if (m_htmlLog != nullptr) {
        std::fprintf(m_htmlLog, HtmlLineFormat(priority), frame, html.c_str());
        std::fputs("\n", m_htmlLog);
        FlushLogFile(m_htmlLog, ".html", m_htmlWriteFailed);
    }
    if (m_xmlLog != nullptr) {
        // Overwrite the closing tag so that the file always ends complete.
        std::fseek(m_xmlLog, -static_cast<long>(sizeof(kXmlClose) - 1), SEEK_END);
        std::fprintf(m_xmlLog, "<%s priority=\"%s\">%u: %s</%s>\n", name.c_str(), XmlPriorityWord(priority), frame,
                     xml.c_str(), name.c_str());
        std::fputs(kXmlClose, m_xmlLog);
        FlushLogFile(m_xmlLog, ".xml", m_xmlWriteFailed);
    }
}

void Engine::FlushLogFile(FILE* file, char const* extension, bool& failed) const
{
    int const flushed = std::fflush(file);
    int const error = errno;
    if (failed || (flushed == 0 && std::ferror(file) == 0))
        return;
    failed = true;
    ReportUnwrittenLog(m_logPath + extension, error);
}

void Engine::GetLogDateTime(char (&date)[9], char (&time)[9]) const
{
    std::time_t const now = std::time(nullptr);
    std::tm const local = GetLocalCalendarTime(now);
    std::strftime(date, sizeof(date), "%m/%d/%y", &local);
    std::strftime(time, sizeof(time), "%H:%M:%S", &local);
}

void Engine::OpenLogFiles()
{
    std::string const htmlPath = m_logPath + ".html";
    std::string const xmlPath = m_logPath + ".xml";
    char date[9] = {};
    char time[9] = {};
    GetLogDateTime(date, time);

    CriticalSectionLock lock(m_logLock);
    CloseLogFiles();
    m_htmlWriteFailed = false;
    m_xmlWriteFailed = false;
    for (auto [log, path] : {std::pair(&m_htmlLog, &htmlPath), std::pair(&m_xmlLog, &xmlPath)}) {
        TakeLastFileNotice();
        *log = OpenFileToWrite(path->c_str());
        if (*log == nullptr) {
            int const error = errno;
            ReportUnopenedLog(*path, error, TakeLastFileNotice());
        }
    }

    if (m_htmlLog != nullptr) {
        std::fputs("<html>\n", m_htmlLog);
        std::fputs("<font size=1 face=\"Arial, Helvetica\">\n", m_htmlLog);
        std::fputs("<b>\"Morvane\" Log</b><br>\n", m_htmlLog);
        std::fprintf(m_htmlLog, "Date: %s<br>\n", date);
        std::fprintf(m_htmlLog, "Time: %s<br>\n", time);
        std::fprintf(m_htmlLog, "Version: %s<br>\n", GetVersion());
        std::fputs("<hr><p>\n", m_htmlLog);
        FlushLogFile(m_htmlLog, ".html", m_htmlWriteFailed);
    }
    if (m_xmlLog != nullptr) {
        std::fputs("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", m_xmlLog);
        std::fprintf(m_xmlLog, "<log date=\"%s\" time=\"%s\" version=\"%s\">\n", date, time, GetVersion());
        std::fputs(kXmlClose, m_xmlLog);
        FlushLogFile(m_xmlLog, ".xml", m_xmlWriteFailed);
    }
}

bool Engine::HasLogFiles() const
{
    CriticalSectionLock lock(m_logLock);
    return m_htmlLog != nullptr && m_xmlLog != nullptr;
}

void Engine::CloseLogFiles()
{
    // Under the lock: another thread may be writing a message.
    CriticalSectionLock lock(m_logLock);
    if (m_htmlLog != nullptr)
        std::fclose(m_htmlLog);
    if (m_xmlLog != nullptr)
        std::fclose(m_xmlLog);
    m_htmlLog = nullptr;
    m_xmlLog = nullptr;
}

void Engine::AddLog(DebugLog*) {}

void Engine::RemoveLog(DebugLog* log)
{
    auto const found = std::find(m_debugLogs.begin(), m_debugLogs.end(), log);
    if (found != m_debugLogs.end())
        m_debugLogs.erase(found);
}

uint32_t Engine::CreateLogCategory(char const* name)
{
    std::string const wanted = name ? name : "";
    for (size_t i = 0; i < m_logCategories.size(); ++i) {
        if (m_logCategories[i] == wanted)
            return static_cast<uint32_t>(i + 1);
    }
    m_logCategories.push_back(wanted);
    return static_cast<uint32_t>(m_logCategories.size());
}

std::string Engine::GetLogCategoryName(uint32_t category) const
{
    if (category == 0 || category > m_logCategories.size())
        return std::string();
    return m_logCategories[category - 1];
}

void Engine::RemoveLogCategory(uint32_t& category)
{
    category = 0;
}

} // namespace GAME
