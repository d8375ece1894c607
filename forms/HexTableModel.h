#pragma once

#include "core/Station.h"
#include "data/HexViews.h"

#include <QAbstractTableModel>

#include <optional>

namespace vk::forms {

// One hex grid ("Main Flash", "EEP Data", "Option Data") over the core's
// lazy row model: column 0 the row address, columns 1..16 the bytes, column
// 17 the text form. Only the rows the view draws are ever built, so a 2 MiB
// flash (131,072 rows) costs nothing until it is scrolled through.
class HexTableModel final : public QAbstractTableModel
{
public:
    static constexpr int kAddressColumn = 0;
    static constexpr int kTextColumn = 17;

    HexTableModel(const core::Station& station, core::ImageView view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The view's range or the image under it changed.
    void Refresh();

private:
    const data::HexRow& Row(int row) const;

    const core::Station& station_;
    core::ImageView view_;
    int rows_ = 0;
    // A row is drawn cell by cell: the last one built serves its 18 cells.
    mutable std::optional<std::pair<int, data::HexRow>> lastRow_;
};

} // namespace vk::forms
