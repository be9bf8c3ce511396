// File dialogs: the name column takes the spare width, the size, type and date columns are fitted
// to their texts, every line between the columns follows the pointer that drags it, and widths Qt
// kept from an earlier opening never cut the texts.
#include <gtest/gtest.h>
#include "vplat/filedialog.h"
#include "wait_for.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <vector>

namespace {

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt keeps the dialog's column widths in the user's settings: here in a folder of the test's.
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, m_config.path());
        ASSERT_TRUE(m_folder.isValid());
        for (const QString& name : {QStringLiteral("picture.jpg"),
                                    QStringLiteral("一份名字很长的报警抓拍图片导出文件_2026年12月15日_第一批.xls")})
            ASSERT_TRUE(WriteFile(name));
    }
    void TearDown() override
    {
        m_dialog.reset();
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope,
                               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    bool WriteFile(const QString& name)
    {
        QFile file(m_folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(123456, 'x')) == 123456;
    }

    // Opens a dialog on the folder as the program does and waits until the folder's rows are in
    // and the columns have followed them.
    void Open()
    {
        m_dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("t"), m_folder.path(),
                                                 QStringLiteral("All (*)"));
        vfiledlg::Fit(m_dialog.get());
        m_dialog->show();
        m_view = m_dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        m_model = m_dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(m_view && m_model);
        ASSERT_TRUE(vtest::WaitFor([this] { return Rows() == 2 && TextsFit(); }))
            << "size " << Header()->sectionSize(1) << ", type " << Header()->sectionSize(2) << ", date "
            << Header()->sectionSize(3);
    }

    QHeaderView* Header() const { return m_view->header(); }
    int Rows() const { return m_model->rowCount(m_view->rootIndex()); }
    // The width a column's texts and its title need.
    int TextWidth(int column) const
    {
        const QAbstractItemView* view = m_view;
        return std::max(view->sizeHintForColumn(column), Header()->sectionSizeHint(column));
    }
    bool TextsFit() const
    {
        for (int c = 1; c <= 3; ++c)
            if (Header()->sectionSize(c) < TextWidth(c))
                return false;
        return true;
    }
    // The columns end at the list's right edge: no room is left blank.
    bool FillsTheList() const { return Header()->length() == m_view->viewport()->width(); }

    // Drags the right edge of a column by dx with the mouse.
    void DragEdge(int column, int dx)
    {
        QWidget* port = Header()->viewport();
        const int x = Header()->sectionViewportPosition(column) + Header()->sectionSize(column) - 1;
        const int y = Header()->height() / 2;
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
        QTest::mouseMove(port, QPoint(x + dx / 2, y));
        QTest::mouseMove(port, QPoint(x + dx, y));
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(x + dx, y));
    }

    QTemporaryDir m_config;
    QTemporaryDir m_folder;
    std::unique_ptr<QFileDialog> m_dialog;
    QTreeView* m_view = nullptr;
    QFileSystemModel* m_model = nullptr;
};

// Where the lines between the columns stand in the list: the right edge of each column.
std::vector<int> Lines(const QHeaderView* header)
{
    std::vector<int> lines;
    for (int c = 0; c < header->count(); ++c)
        lines.push_back(header->sectionViewportPosition(c) + header->sectionSize(c));
    return lines;
}

// The name column takes what the others leave; every line between the columns follows the
// pointer that drags it, the columns after it moving along; the lines stay where they were dragged
// while the folder is read again, and the name takes what is left when the dialog is widened.
TEST_F(FileDialogTest, DraggedLinesFollowThePointerAndTheNameTakesWhatIsLeft)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_TRUE(FillsTheList()) << Header()->length() << " of " << m_view->viewport()->width();
    EXPECT_GT(Header()->sectionSize(0), Header()->sectionSize(1) + Header()->sectionSize(2));

    const struct {
        int column; // the line at this column's right edge
        int dx;
    } drags[] = {{0, -50}, {3, -40}, {1, 60}, {2, -20}, {0, 30}, {1, -30}, {3, 25}}; // each line in view
    for (const auto& d : drags) {
        std::vector<int> expected = Lines(Header());
        for (int c = d.column; c < int(expected.size()); ++c)
            expected[size_t(c)] += d.dx;
        DragEdge(d.column, d.dx);
        EXPECT_EQ(Lines(Header()), expected) << "line " << d.column << " dragged by " << d.dx;
    }

    // A file added: the folder is read again, the lines stay.
    const std::vector<int> dragged = Lines(Header());
    ASSERT_TRUE(WriteFile(QStringLiteral("later.jpg")));
    ASSERT_TRUE(vtest::WaitFor([this] { return Rows() == 3; }));
    vtest::DeliverQueued();
    EXPECT_EQ(Lines(Header()), dragged);

    // The dialog widened: the name takes what the others leave, their widths stay.
    const int size = Header()->sectionSize(1), type = Header()->sectionSize(2), date = Header()->sectionSize(3);
    const int listWidth = m_view->viewport()->width();
    m_dialog->resize(m_dialog->width() + 100, m_dialog->height());
    ASSERT_TRUE(vtest::WaitFor([&] { return m_view->viewport()->width() == listWidth + 100; }));
    EXPECT_TRUE(FillsTheList()) << Header()->length() << " of " << m_view->viewport()->width();
    EXPECT_EQ(Header()->sectionSize(1), size);
    EXPECT_EQ(Header()->sectionSize(2), type);
    EXPECT_EQ(Header()->sectionSize(3), date);
}

// Qt keeps the widths of the last opening: one dragged narrower than its texts is fitted again at
// the next opening, one dragged wider stays.
TEST_F(FileDialogTest, WidthsKeptFromTheLastOpeningNeverCutTheTexts)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // As narrow as the header lets it be.
    DragEdge(1, -Header()->sectionSize(1));
    ASSERT_EQ(Header()->sectionSize(1), Header()->minimumSectionSize());
    ASSERT_LT(Header()->sectionSize(1), TextWidth(1));
    DragEdge(3, 80);
    const int date = Header()->sectionSize(3);
    m_dialog.reset();
    ASSERT_FALSE(QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
                     .value(QStringLiteral("FileDialog/treeViewHeader"))
                     .toByteArray()
                     .isEmpty());

    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Header()->sectionSize(1), TextWidth(1));
    EXPECT_EQ(Header()->sectionSize(3), date);
    EXPECT_TRUE(FillsTheList());
}

} // namespace
