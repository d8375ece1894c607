#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

#include <string>
#include <vector>

namespace vk::forms {

// The information memo (InfoMemo): read only, one text block per message,
// so that a copy and the log file give one line per message. A line longer
// than the memo is wide wraps onto the next rows rather than running out of
// sight: the advice at the end of an error line is what the operator needs.
//
// Lines that come in a burst (ten slots failing at once, one serial event
// each) go into the memo together: each edit of a long memo lays out and
// draws the memo again, so a line alone shows at the next turn of the event
// loop, and while lines keep coming the memo takes them at most once every
// kFlushIntervalMs, at most kMostLinesPerEdit in one edit.
class InfoMemo final : public QPlainTextEdit
{
public:
    static constexpr int kFlushIntervalMs = 50;
    static constexpr int kMostLinesPerEdit = 500;

    explicit InfoMemo(QWidget* parent = nullptr);

    void AppendLine(const QString& line);
    // Every line in order, those not yet shown included (the log file
    // takes them all).
    std::vector<std::string> Lines() const;
    // Empties the memo, lines not yet shown too.
    void Clear();

private:
    void ShowPendingLines();

    QStringList pending_; // appended, not yet in the memo
    QTimer flush_;
    QElapsedTimer sinceShown_; // since the memo last took lines
};

} // namespace vk::forms
