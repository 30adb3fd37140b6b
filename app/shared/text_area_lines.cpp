// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/text_area_lines.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace dadav {

namespace {

// Holds a plain text edit at a fixed height that follows its laid-out line count, clamped between
// two bounds. Text changes call fit() at once, while width, style and show events pass through
// eventFilter() to fitLater(), which folds several of them into one queued fit. The object is a
// child of the edit and goes with it. While a fit runs, m_fitting mutes the filter, so the resize
// it causes does not start another.
class TextAreaLines final : public QObject {
public:
    // Raises minLines to at least 1 and maxLines to at least minLines, so that std::clamp() in
    // fit() gets a valid range. m_maxLines reads m_minLines, so their declaration order matters.
    TextAreaLines(QPlainTextEdit& edit, int minLines, int maxLines, int minHeight)
        : QObject(&edit)
        , m_edit(edit)
        , m_minLines(std::max(1, minLines))
        , m_maxLines(std::max(m_minLines, maxLines))
        , m_minHeight(minHeight) {
        edit.installEventFilter(this);
        connect(&edit, &QPlainTextEdit::textChanged, this, &TextAreaLines::fit);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new width wraps the text anew; a new style changes the frame around it. Fitted on the next
        // turn, once the area has laid out its viewport for the new size.
        if (watched == &m_edit && !m_fitting) {
            const QEvent::Type type = event->type();
            // A change of height alone is skipped, as wrapping depends on the width.
            const bool widthChanged =
                type == QEvent::Resize && static_cast<QResizeEvent*>(event)->size().width() !=
                                              static_cast<QResizeEvent*>(event)->oldSize().width();
            if (widthChanged || type == QEvent::StyleChange || type == QEvent::Show)
                fitLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fitLater() {
        if (m_queued)
            return;
        m_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_queued = false;
                fit();
            },
            Qt::QueuedConnection);
    }

    void fit() {
        m_fitting = true;
        int lines = 0;
        // A block with no layout or no laid-out lines still counts as one line.
        for (QTextBlock block = m_edit.document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        // Tested before the clamp hides the excess: with a maximum of 4, 6 lines overflow and
        // count as 4.
        const bool overflow = lines > m_maxLines;
        lines = std::clamp(lines, m_minLines, m_maxLines);
        // The frame and padding around the text, as laid out now; before the first layout, the frame.
        const int viewport = m_edit.viewport()->height();
        const QMargins margins = m_edit.contentsMargins();
        // An edit 30 pixels high with a viewport of 24 gives 6.
        const int chrome = viewport > 0 ? m_edit.height() - viewport
                                        : 2 * m_edit.frameWidth() + margins.top() + margins.bottom();
        const int text = lines * m_edit.fontMetrics().lineSpacing() +
                         static_cast<int>(2 * m_edit.document()->documentMargin());
        const int height = std::max(m_minHeight, text + chrome);
        if (m_edit.minimumHeight() != height || m_edit.maximumHeight() != height)
            m_edit.setFixedHeight(height);
        m_edit.setVerticalScrollBarPolicy(overflow ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        m_fitting = false;
    }

    QPlainTextEdit& m_edit;
    int m_minLines;
    int m_maxLines;
    int m_minHeight;
    bool m_fitting = false;
    bool m_queued = false;
};

} // namespace

void fitTextAreaToLines(QPlainTextEdit& edit, int minLines, int maxLines, int minHeight) {
    new TextAreaLines(edit, minLines, maxLines, minHeight);
}

} // namespace dadav
