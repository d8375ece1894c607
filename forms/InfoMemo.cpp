#include "forms/InfoMemo.h"

#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace vk::forms {

InfoMemo::InfoMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("InfoMemo"));
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Nothing here is ever undone; an undo record per line would only cost
    // memory and time on a memo of a whole shift.
    setUndoRedoEnabled(false);
    flush_.setSingleShot(true);
    connect(&flush_, &QTimer::timeout, this, &InfoMemo::ShowPendingLines);
}

void InfoMemo::AppendLine(const QString& line)
{
    pending_.append(line);
    if (flush_.isActive())
        return;
    const qint64 since = sinceShown_.isValid() ? sinceShown_.elapsed() : kFlushIntervalMs;
    flush_.start(static_cast<int>(std::max<qint64>(0, kFlushIntervalMs - since)));
}

std::vector<std::string> InfoMemo::Lines() const
{
    std::vector<std::string> lines;
    const QTextDocument* text = document();
    lines.reserve(static_cast<std::size_t>(text->blockCount() + pending_.size()));
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
        lines.push_back(block.text().toStdString());
    // An empty memo is one empty block, not one line.
    if (lines.size() == 1 && lines.front().empty())
        lines.clear();
    for (const QString& line : pending_)
        lines.push_back(line.toStdString());
    return lines;
}

void InfoMemo::Clear()
{
    flush_.stop();
    pending_.clear();
    clear();
}

// One edit of the document and one scroll for the pending lines; the newest
// line is always in sight, as in a memo whose lines grow. A backlog larger
// than one edit should take goes in a slice at each turn of the event loop,
// so that the window answers in between.
void InfoMemo::ShowPendingLines()
{
    if (pending_.isEmpty())
        return;
    const qsizetype count = std::min<qsizetype>(pending_.size(), kMostLinesPerEdit);
    appendPlainText(count == pending_.size() ? pending_.join(QLatin1Char('\n'))
                                             : pending_.first(count).join(QLatin1Char('\n')));
    pending_.remove(0, count);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    sinceShown_.start();
    if (!pending_.isEmpty())
        flush_.start(0);
}

} // namespace vk::forms
