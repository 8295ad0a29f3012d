// Each polling schedule reads every entry of its list exactly once, and each
// value of a block lands on that entry's own cell.
#include <QtTest>
#include <map>

#include "catalogue/register_catalogue.h"
#include "meter_link/polling_schedules.h"

// Registering the pointer types lets the data tables carry schedules and catalogues as columns
// that QFETCH reads back.
Q_DECLARE_METATYPE(const polling_schedule*)
Q_DECLARE_METATYPE(const register_catalogue*)

class PollingSchedulesTest : public QObject {
    Q_OBJECT
private slots:
    void coverage_data();
    void coverage();
    void scheduleOfMeterCode_data();
    void scheduleOfMeterCode();
};

// Each row gives a schedule, its catalogue, the number of distinct register offsets, the step one
// past the last block, and the steps expected to blink. The last blink step is always the end
// step.
void PollingSchedulesTest::coverage_data()
{
    QTest::addColumn<const polling_schedule*>("schedule");
    QTest::addColumn<const register_catalogue*>("catalogue");
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("endStep");
    QTest::addColumn<QList<int>>("blinkSteps");
    QTest::newRow("A, base") << &schedule_A() << &family_base_catalogue() << 69 << 11 << QList<int>{3, 7, 11};
    QTest::newRow("B, family 1") << &schedule_B() << &family_1_catalogue() << 135 << 9 << QList<int>{3, 7, 9};
    QTest::newRow("B, family 2") << &schedule_B() << &family_2_catalogue() << 135 << 9 << QList<int>{3, 7, 9};
    QTest::newRow("C, NewQM") << &schedule_C() << &family_NewQM_catalogue() << 80 << 11 << QList<int>{3, 5, 11};
    QTest::newRow("D, DR62XX") << &schedule_D() << &family_DR62XX_catalogue() << 184 << 12
                               << QList<int>{4, 9, 12};
    QTest::newRow("harmonics") << &harmonics_schedule() << &harmonics_catalogue() << 186 << 13
                               << QList<int>{4, 9, 13};
    QTest::newRow("energy") << &energy_schedule() << &long_energy_catalogue() << 34 << 3 << QList<int>{3};
}

void PollingSchedulesTest::coverage()
{
    QFETCH(const polling_schedule*, schedule);
    QFETCH(const register_catalogue*, catalogue);
    QFETCH(int, values);
    QFETCH(int, endStep);
    QFETCH(QList<int>, blinkSteps);

    // Keying by offset makes a repeated offset collapse into one map entry, so the size check
    // below also proves that the catalogue's offsets are distinct.
    std::map<int, const catalogue_entry*> by_offset;
    for (const catalogue_entry& entry : catalogue->entries())
        by_offset[entry.register_offset] = &entry;
    QCOMPARE(int(by_offset.size()), values);

    std::map<int, int> reads;
    QList<int> blinks;
    // Blocks run from step 1 up to but not including end_step; the checks at the end confirm that
    // step 0 and end_step have no block.
    for (int step = 1; step < schedule->end_step(); ++step) {
        const poll_block* block = schedule->block_at(step);
        QVERIFY(block);
        // Each value spans two registers, so the count must be even, and a block reads at most 40
        // registers, which is 20 values.
        QVERIFY2(block->register_count <= 40 && block->register_count % 2 == 0, qPrintable(QString::number(step)));
        if (block->blink)
            blinks.append(step);
        // Value k sits at start_offset + 2k and lands in row first_row + k. For example, a block
        // starting at 10 with 4 registers reads offsets 10 and 12 into rows first_row and
        // first_row + 1.
        for (int k = 0; k < block->register_count / 2; ++k) {
            const int offset = block->start_offset + 2 * k;
            ++reads[offset];
            const auto entry = by_offset.find(offset);
            QVERIFY2(entry != by_offset.end(), qPrintable(QString("step %1 reads offset %2, no entry").arg(step).arg(offset)));
            QCOMPARE(entry->second->entry_row, block->first_row + k);
            QCOMPARE(entry->second->entry_column, int(block->value_column));
        }
    }
    // Each offset is read exactly once, and the size check after this loop makes the set of
    // offsets read equal the catalogue's whole set.
    for (const auto& [offset, count] : reads)
        QVERIFY2(count == 1, qPrintable(QString("offset %1 read %2 times").arg(offset).arg(count)));
    QCOMPARE(int(reads.size()), values);
    QCOMPARE(schedule->end_step(), endStep);
    QVERIFY(!schedule->block_at(endStep));
    QVERIFY(!schedule->block_at(0));
    blinks.append(endStep);  // the end step always blinks
    QCOMPARE(blinks, blinkSteps);
}

void PollingSchedulesTest::scheduleOfMeterCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<const polling_schedule*>("schedule");
    QTest::newRow("0") << 0 << &schedule_A();
    QTest::newRow("40") << 40 << &schedule_A();
    QTest::newRow("80") << 80 << &schedule_A();
    QTest::newRow("100") << 100 << &schedule_B();
    QTest::newRow("120") << 120 << &schedule_B();
    QTest::newRow("140") << 140 << &schedule_C();
    QTest::newRow("180") << 180 << &schedule_C();
    QTest::newRow("200") << 200 << &schedule_D();
    QTest::newRow("220") << 220 << &schedule_D();
    QTest::newRow("240") << 240 << &schedule_D();
    // Code 90 has no schedule, so measurement_schedule must return null for it.
    QTest::newRow("no meter") << 90 << static_cast<const polling_schedule*>(nullptr);
}

void PollingSchedulesTest::scheduleOfMeterCode()
{
    QFETCH(int, code);
    QFETCH(const polling_schedule*, schedule);
    // Pointers are compared, so each code must map to the same shared schedule object.
    QCOMPARE(measurement_schedule(code), schedule);
}

QTEST_GUILESS_MAIN(PollingSchedulesTest)
#include "test_polling_schedules.moc"
