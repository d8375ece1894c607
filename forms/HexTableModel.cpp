/*
 * Serves one hex grid to a Qt view by building rows on demand from the station. rowCount reports
 * the count read at construction and at each Refresh; data builds the row under the asked cell
 * through Row and returns its address, byte or text; headerData labels the 16 byte columns. Row
 * keeps only the last row built, and Refresh drops it and rereads the count inside a model reset
 * so the views ask again.
 */
#include "forms/HexTableModel.h"

#include "chips/OptionDisplays.h"

namespace vk::forms {

namespace {

// The option grid has a layout of its own for KF32 parts (three blocks
// 1 KB apart, two rows each); the other grids are plain rows of the image.
data::HexRow BuildRow(const core::Station& station, core::ImageView view, std::uint32_t row)
{
    if (view == core::ImageView::Option)
        return chips::OptionViewRow(station, row);
    return data::HexViewRow(station, view, row);
}

} // namespace

HexTableModel::HexTableModel(const core::Station& station, core::ImageView view, QObject* parent)
    : QAbstractTableModel(parent)
    , station_(station)
    , view_(view)
{
    // The count is read only here and in Refresh, so a change in the image's size is not seen
    // until Refresh.
    rows_ = static_cast<int>(data::HexViewRowCount(station_, view_));
}

int HexTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int HexTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 18; }

const data::HexRow& HexTableModel::Row(int row) const
{
    // Example: drawing row 5 asks for 18 cells; the first builds row 5, the other 17 find lastRow_
    // at 5 and reuse it, and a cell of row 6 replaces it.
    if (!lastRow_ || lastRow_->first != row)
        lastRow_.emplace(row, BuildRow(station_, view_, static_cast<std::uint32_t>(row)));
    return lastRow_->second;
}

QVariant HexTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_)
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == kTextColumn ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    const data::HexRow& row = Row(index.row());
    if (index.column() == kAddressColumn)
        return QString::fromStdString(row.address);
    if (index.column() == kTextColumn)
        return QString::fromStdString(row.text);
    // Byte columns 1..16 map to cells 0..15.
    return QString::fromStdString(row.cells[index.column() - 1]);
}

QVariant HexTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == kAddressColumn || section == kTextColumn)
        return QString();
    // The headers are built once, on first use, and shared by every grid.
    static const std::array<std::string, 16> headers = data::HexViewHeaders();
    return QString::fromStdString(headers[section - 1]);
}

void HexTableModel::Refresh()
{
    beginResetModel();
    lastRow_.reset();
    rows_ = static_cast<int>(data::HexViewRowCount(station_, view_));
    endResetModel();
}

} // namespace vk::forms
