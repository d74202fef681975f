// The catalogue's constant rows, checked at compile time.
#include "units/catalogue.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "units/convert.h"

namespace qiv {
namespace {

// Each factor is the double that its decimal gives; several differ on purpose from the
// nearest physical value, and stored configuration depends on these exact numbers.
// 0 LENGTH
constexpr UnitRecord kLengthUnits[] = {
    {1.0, 0, "m"},
    {100.0, 1, "cm"},
    {1000.0, 2, "mm"},
    {1000000.0, 3, "micron"},
    {39.370078740157474, 4, "in"},
    {3.280839895013123, 5, "ft"},
    {22.49718785, 6, "U"},
    {39370.07874015747, 7, "mil"},
};
// 1 MASS
constexpr UnitRecord kMassUnits[] = {
    {1.0, 0, "kg"},
    {1000.0, 1, "g"},
    {2.2046229620740916, 2, "lbm"},
};
// 2 TIME
constexpr UnitRecord kTimeUnits[] = {
    {1.0, 0, "s"},
    {1000.0, 1, "ms"},
    {0.016666666666666666, 2, "min"},
    {0.0002777777777777778, 3, "hr"},
    {1.1574074074074073e-05, 4, "day"},
    {1000000.0, 5, "micro-s"},
    {1000000000.0, 6, "nano-s"},
    {1000000000000.0, 7, "pico-s"},
};
// 3 ANGLE
constexpr UnitRecord kAngleUnits[] = {
    {1.0, 0, "deg"},
    {0.017453292522222223, 1, "rad"},
};
// 4 TEMPERATURE
constexpr UnitRecord kTemperatureUnits[] = {
    {1.0, 0, "degC"},
    {1.8, 1, "degF"},
    {1.0, 2, "K"},
    {1.8, 3, "R"},
};
// 5 POWER
constexpr UnitRecord kPowerUnits[] = {
    {1.0, 0, "W"},
    {3.4095199531840215, 1, "Btu/hr"},
    {0.0009470888758844504, 2, "Btu/s"},
    {0.23866234528713468, 3, "Cal/s"},
    {0.7375622512939719, 4, "(ft lbf)/s"},
    {1000.0, 5, "mW"},
    {0.001, 6, "kW"},
};
// 6 POWERA
constexpr UnitRecord kPoweraUnits[] = {
    {1.0, 0, "W/m^2"},
    {0.31675476859145335, 1, "Btu/(hr ft^2)"},
    {0.0006451600000000002, 2, "W/in^2"},
};
// 7 POWERV
constexpr UnitRecord kPowervUnits[] = {
    {1.0, 0, "W/m^3"},
    {0.09654685346667499, 1, "Btu/(hr ft^3)"},
    {1e-06, 2, "mW/mm^3"},
};
// 8 AREA
constexpr UnitRecord kAreaUnits[] = {
    {1.0, 0, "m^2"},
    {1550.0031000061995, 1, "in^2"},
    {10.76391041670972, 2, "ft^2"},
    {1000000.0, 3, "mm^2"},
};
// 9 VOLUME
constexpr UnitRecord kVolumeUnits[] = {
    {1.0, 0, "m^3"},
    {1000000.0, 1, "cm^3"},
    {1000000000.0, 2, "mm^3"},
    {61023.744094732254, 3, "in^3"},
    {35.31466672148858, 4, "ft^3"},
};
// 10 VELOCITY
constexpr UnitRecord kVelocityUnits[] = {
    {1.0, 0, "m/s"},
    {100.0, 1, "cm/s"},
    {3.280839895013123, 2, "ft/s"},
    {196.85039370078738, 3, "ft/min"},
    {3.6, 4, "km/hr"},
};
// 11 VOLRATE
constexpr UnitRecord kVolrateUnits[] = {
    {1.0, 0, "m^3/s"},
    {3600.0, 1, "m^3/hr"},
    {1000.0, 2, "l/s"},
    {2118.8800032893146, 3, "cfm"},
};
// 12 FORCE
constexpr UnitRecord kForceUnits[] = {
    {1.0, 0, "N"},
    {0.22480897419440266, 1, "lbf"},
};
// 13 PRESSURE
constexpr UnitRecord kPressureUnits[] = {
    {1.0, 0, "Pa"},
    {0.00401474213311279, 1, "in H2O"},
    {0.007500637554192106, 2, "mm_Hg"},
    {0.0002952998016471232, 3, "in Hg"},
    {9.869232667160129e-06, 4, "Atm"},
    {0.00014503775779126088, 5, "psi"},
};
// 14 MDOT
constexpr UnitRecord kMdotUnits[] = {
    {1.0, 0, "kg/s"},
    {2.2046229620740916, 1, "lb/s"},
};
// 15 MDOTA
constexpr UnitRecord kMdotaUnits[] = {
    {1.0, 0, "kg/(m^2s)"},
    {0.20481617523048787, 1, "lb/(ft^2s)"},
};
// 16 DVISC
constexpr UnitRecord kDviscUnits[] = {
    {1.0, 0, "N s/m^2"},
    {1000.0, 1, "Centipoise"},
    {0.010197162129779282, 2, "gmf s/cm^2"},
    {0.02088543712194156, 3, "lbf s/ft^2"},
};
// 17 DENSITY
constexpr UnitRecord kDensityUnits[] = {
    {1.0, 0, "kg/m^3"},
    {0.001, 1, "gm/cm^3"},
    {0.06242797021025271, 2, "lb/ft^3"},
    {3.612729757537773e-05, 3, "lb/in^3"},
};
// 18 COND
constexpr UnitRecord kCondUnits[] = {
    {1.0, 0, "W/(m K)"},
    {0.577345378739161, 1, "Btu/(hr ft F)"},
    {0.002386623452871347, 2, "Cal/(s cm C)"},
    {0.577345378739161, 3, "Btu/(hr ft R)"},
};
// 19 HTC
constexpr UnitRecord kHtcUnits[] = {
    {1.0, 0, "W/(m^2 K)"},
    {0.17597487143969628, 1, "Btu/(hr ft^2 F)"},
};
// 20 CP
constexpr UnitRecord kCpUnits[] = {
    {1.0, 0, "J/(kg K)"},
    {0.00023866234528713469, 1, "Cal/(gm C)"},
    {0.00023866234528713466, 2, "Btu/(lb F)"},
};
// 21 ENERGY
constexpr UnitRecord kEnergyUnits[] = {
    {1.0, 0, "J"},
    {0.001, 1, "kJ"},
    {0.23866234528713468, 2, "Cal"},
    {10000000.0, 3, "erg"},
    {9.470888758844504e-09, 4, "Therm"},
    {0.0009470888758844504, 5, "Btu"},
};
// 22 EXPAND
constexpr UnitRecord kExpandUnits[] = {
    {1.0, 0, "1/K"},
    {1.0, 1, "1/C"},
    {0.5555555555555556, 2, "1/F"},
    {0.5555555555555556, 3, "1/R"},
};
// 23 STEFAN
constexpr UnitRecord kStefanUnits[] = {
    {1.0, 0, "W/(m^2 K^4)"},
    {0.030174017736573435, 1, "Btu/(hr ft^2 R^4)"},
};
// 24 DIFF
constexpr UnitRecord kDiffUnits[] = {
    {1.0, 0, "m^2/s"},
    {1550.0031000061995, 1, "in^2/s"},
};
// 25 ANGVEL
constexpr UnitRecord kAngvelUnits[] = {
    {1.0, 0, "rad/s"},
    {9.549296584266841, 1, "rpm"},
};
// 26 DKDT
constexpr UnitRecord kDkdtUnits[] = {
    {1.0, 0, "W/(m K^2)"},
    {0.32074743263286726, 1, "Btu/(hr ft F^2)"},
    {0.002386623452871347, 2, "Cal/(s cm C^2)"},
    {0.32074743263286726, 3, "Btu/(hr ft R^2)"},
};
// 27 DVISDT
constexpr UnitRecord kDvisdtUnits[] = {
    {1.0, 0, "(N s)/(m^2 K)"},
    {1000.0, 1, "Centipoise/C"},
    {0.010197162129779282, 2, "(gmf s)/(cm^2 C)"},
    {0.011603020623300868, 3, "(lbf s)/(ft^2 F)"},
};
// 28 RESIST
constexpr UnitRecord kResistUnits[] = {
    {1.0, 0, "K/W"},
    {0.5279335580127777, 1, "(F hr)/Btu"},
    {0.001, 2, "K/mW"},
    {1000.0, 3, "mK/W"},
};
// 29 ACCELERATION
constexpr UnitRecord kAccelerationUnits[] = {
    {1.0, 0, "m/s^2"},
    {3.280839895013123, 1, "ft/s^2"},
};
// 30 SPENERGY
constexpr UnitRecord kSpenergyUnits[] = {
    {1.0, 0, "J/kg"},
    {0.001, 1, "kJ/kg"},
    {0.0004295922215168424, 2, "Btu/lb"},
    {0.00023866234528713469, 3, "Cal/gm"},
};
// 31 SPDISP
constexpr UnitRecord kSpdispUnits[] = {
    {1.0, 0, "W/kg"},
    {0.3345525579576107, 1, "(ft lbf)/(lb s)"},
};
// 32 RTIME
constexpr UnitRecord kRtimeUnits[] = {
    {1.0, 0, "1/s"},       {0.001, 1, "1/ms"},      {60.0, 2, "1/min"},     {3600.0, 3, "1/hr"},
    {86400.0, 4, "1/day"}, {1e-06, 5, "1/micro-s"}, {1e-09, 6, "1/nano-s"}, {1e-12, 7, "1/pico-s"},
};
// 33 POWERDISS
constexpr UnitRecord kPowerdissUnits[] = {
    {1.0, 0, "W/s"},
    {0.7375622512939719, 1, "(ft lbf)/s^2"},
};
// 34 HTCA
constexpr UnitRecord kHtcaUnits[] = {
    {1.0, 0, "W/K"},
    {1.8941777517689007, 1, "BTU/(hr F)"},
};
// 35 RHTC
constexpr UnitRecord kRhtcUnits[] = {
    {1.0, 0, "(K m^2)/W"},
    {5.682629524424365, 1, "(F ft^2 hr)/Btu"},
    {1550.0031000061995, 2, "(C in^2)/W"},
};
// 36 PCOEFF
constexpr UnitRecord kPcoeffUnits[] = {
    {1.0, 0, "m s"},
    {3.280839895013123, 1, "ft s"},
};
// 37 FORCEV
constexpr UnitRecord kForcevUnits[] = {
    {1.0, 0, "N/m^3"},
    {0.006365881234767789, 1, "lbf/ft^3"},
};
// 38 POWDISSA
constexpr UnitRecord kPowdissaUnits[] = {
    {1.0, 0, "W/(s m^2)"},
    {0.06852177533445394, 1, "ft lbf/(s^2 ft^2)"},
};
// 39 POWDISSV
constexpr UnitRecord kPowdissvUnits[] = {
    {1.0, 0, "W/(m^3 s)"},
    {0.020885437121941564, 1, "ft lbf/(ft^3 s^2)"},
};
// 40 MDOTV
constexpr UnitRecord kMdotvUnits[] = {
    {1.0, 0, "kg/(m^3 s)"},
    {0.06242797021025271, 1, "lb/(ft^3 s)"},
};
// 41 DELTAT
constexpr UnitRecord kDeltatUnits[] = {
    {1.0, 0, "degC"},
    {1.8, 1, "degF"},
};
// 42 RLENGTH
constexpr UnitRecord kRlengthUnits[] = {
    {1.0, 0, "1/m"},
    {0.01, 1, "1/cm"},
    {0.001, 2, "1/mm"},
    {1e-06, 3, "1/micron"},
    {0.025400000000000002, 4, "1/in"},
    {0.3048, 5, "1/ft"},
    {0.044450000003000374, 6, "1/U"},
    {2.5400000000000008e-05, 7, "1/mil"},
};
// 43 DIMENSIONLESS
constexpr UnitRecord kDimensionlessUnits[] = {
    {1.0, 0, "Dimensionless"},
};
// 44 CONCENTRATION
constexpr UnitRecord kConcentrationUnits[] = {
    {1.0, 0, "kg/kg"},
    {1.0, 1, "lb/lb"},
    {1000000.0, 2, "ppm"},
};
// 45 PCOEFFVOL
constexpr UnitRecord kPcoeffvolUnits[] = {
    {1.0, 0, "s/m^2"},
    {0.09290304000000002, 1, "s/ft^2"},
};
// 46 PCOEFFAREA
constexpr UnitRecord kPcoeffareaUnits[] = {
    {1.0, 0, "s/m"},
    {0.3048, 1, "s/ft"},
};
// 47 TCOEFFVOL
constexpr UnitRecord kTcoeffvolUnits[] = {
    {1.0, 0, "W/(K m^3)"},
    {1.8941777517689007, 1, "Btu/(hr F m^3)"},
};
// 48 FREQUENCY
constexpr UnitRecord kFrequencyUnits[] = {
    {1.0, 0, "Hz"},
    {0.001, 1, "KHz"},
    {1e-06, 2, "MHz"},
    {1e-09, 3, "GHz"},
};
// 49 ECONDUCT
constexpr UnitRecord kEconductUnits[] = {
    {1.0, 0, "Siemens/m"},
    {1.0, 1, "mhos/m"},
};
// 50 MCONDUCT
constexpr UnitRecord kMconductUnits[] = {
    {1.0, 0, "ohms/m"},
};
// 51 VOLTAGE
constexpr UnitRecord kVoltageUnits[] = {
    {1.0, 0, "V"},
    {1000.0, 1, "mV"},
    {0.001, 2, "KV"},
};
// 52 IMPEDANCE
constexpr UnitRecord kImpedanceUnits[] = {
    {1.0, 0, "Ohm"},
    {1000.0, 1, "mOhm"},
    {0.001, 2, "KOhm"},
    {1e-06, 3, "MOhm"},
};
// 53 INDUCTANCE
constexpr UnitRecord kInductanceUnits[] = {
    {1.0, 0, "H"},
    {1000.0, 1, "milliH"},
    {1000000.0, 2, "microH"},
    {1000000000.0, 3, "nanoH"},
};
// 54 CAPACITANCE
constexpr UnitRecord kCapacitanceUnits[] = {
    {1.0, 0, "F"},
    {1000.0, 1, "milliF"},
    {1000000.0, 2, "microF"},
    {1000000000.0, 3, "nanoF"},
    {1000000000000.0, 4, "picoF"},
};
// 55 EFIELD
constexpr UnitRecord kEfieldUnits[] = {
    {1.0, 0, "V/m"},
    {1000.0, 1, "mV/m"},
    {0.001, 2, "KV/m"},
};
// 56 HFIELD
constexpr UnitRecord kHfieldUnits[] = {
    {1.0, 0, "A/m"},
};
// 57 CURRENT
constexpr UnitRecord kCurrentUnits[] = {
    {1.0, 0, "A"},
    {1000.0, 1, "mA"},
};
// 58 LENGTHTIME
constexpr UnitRecord kLengthtimeUnits[] = {
    {1.0, 0, "m"},
    {100.0, 1, "cm"},
    {1000.0, 2, "mm"},
    {1000000.0, 3, "micron"},
    {39.370078740157474, 4, "in"},
    {3335.6409519815206, 5, "ps"},
    {3.3356409519815204, 6, "ns"},
    {0.0033356409519815205, 7, "us"},
    {3.3356409519815205e-06, 8, "ms"},
};
// 59 ELECRESISTIVITY
constexpr UnitRecord kElecresistivityUnits[] = {
    {1.0, 0, "Ohm m"},
    {100000000.0, 1, "micro-Ohm cm"},
};
// 60 ELECRESISTIVITYCOEFF
constexpr UnitRecord kElecresistivitycoeffUnits[] = {
    {1.0, 0, "OhmMetre/K"},
    {100000000.0, 1, "MicroOhmCMetre/K"},
};
// 61 THICKNESS
constexpr UnitRecord kThicknessUnits[] = {
    {1.0, 0, "Oz"},
    {0.034, 1, "mm"},
    {34.0, 2, "micron"},
    {1.338582677165354, 3, "mil"},
};
// 62 THERMALCAPACITANCE
constexpr UnitRecord kThermalcapacitanceUnits[] = {
    {1.0, 0, "J/K"},
    {1000.0, 1, "mJ/K"},
};
// 63 TEMPERATUREL
constexpr UnitRecord kTemperaturelUnits[] = {
    {1.0, 0, "degC/m"},
    {0.001, 1, "degC/mm"},
    {0.025400000000000002, 2, "degC/in"},
    {0.3048, 3, "degC/ft"},
    {2.5400000000000008e-05, 4, "degC/mil"},
    {1.8, 5, "degF/m"},
    {0.0018, 6, "degF/mm"},
    {0.04572000000000001, 7, "degF/in"},
    {0.5486400000000001, 8, "degF/ft"},
    {4.572000000000001e-05, 9, "degF/mil"},
};
// 64 VOLRATEOVERPOWER
constexpr UnitRecord kVolrateoverpowerUnits[] = {
    {1.0, 0, "(m^3/s)/W"},
    {1000.0, 1, "(m^3/s)/kW"},
    {1000000.0, 2, "(l/s)/kW"},
    {2118880.0032893145, 3, "cfm/kW"},
};
// 65 SPECEXTCOEFF
constexpr UnitRecord kSpecextcoeffUnits[] = {
    {1.0, 0, "m^2/kg"},
    {0.001, 1, "m^2/g"},
};
// 66 TIMESOLAR
constexpr UnitRecord kTimesolarUnits[] = {
    {1.0, 0, "hr"},
    {3600.0, 1, "s"},
};
// 67 CURRENTA
constexpr UnitRecord kCurrentaUnits[] = {
    {1.0, 0, "Amps/m^2"},
    {0.0001, 1, "Amps/cm^2"},
    {1e-06, 2, "Amps/mm^2"},
    {0.001, 3, "milliAmps/mm^2"},
    {6.451600000000003e-07, 4, "milliAmps/mil^2"},
};
// 68 CURRENTV
constexpr UnitRecord kCurrentvUnits[] = {
    {1.0, 0, "Amps/m^3"},
    {1000.0, 1, "mAmps/m^3"},
};
// 69 ELECRESAREA
constexpr UnitRecord kElecresareaUnits[] = {
    {1.0, 0, "Ohm m^2"},
    {10000.0, 1, "Ohm cm^2"},
    {1000000.0, 2, "Ohm mm^2"},
    {10000000.0, 3, "mOhm cm^2"},
};
// 70 ENDUNIT
constexpr UnitRecord kEndunitUnits[] = {
    {1.0, 70, "ENDUNIT"},
};

}  // namespace

// Each entry holds the unit array, its length, the class id, the class name and the converter. The
// length is written out because the entry keeps the array as a pointer, which no longer knows its
// extent. Position is the key: code below reads UnitCatalogue[row] and expects row to be the class
// id, so an entry cannot be moved or inserted without renumbering those after it. Only TEMPERATURE
// names ConvertTemperature, because its scales differ by an offset as well as a factor; DELTAT, a
// difference of temperatures, has no offset and stays linear.
constexpr UnitClassRecord UnitCatalogue[kUnitCatalogueRows] = {
    {kLengthUnits, 8, 0, "LENGTH", ConvertLinear},
    {kMassUnits, 3, 1, "MASS", ConvertLinear},
    {kTimeUnits, 8, 2, "TIME", ConvertLinear},
    {kAngleUnits, 2, 3, "ANGLE", ConvertLinear},
    {kTemperatureUnits, 4, 4, "TEMPERATURE", ConvertTemperature},
    {kPowerUnits, 7, 5, "POWER", ConvertLinear},
    {kPoweraUnits, 3, 6, "POWERA", ConvertLinear},
    {kPowervUnits, 3, 7, "POWERV", ConvertLinear},
    {kAreaUnits, 4, 8, "AREA", ConvertLinear},
    {kVolumeUnits, 5, 9, "VOLUME", ConvertLinear},
    {kVelocityUnits, 5, 10, "VELOCITY", ConvertLinear},
    {kVolrateUnits, 4, 11, "VOLRATE", ConvertLinear},
    {kForceUnits, 2, 12, "FORCE", ConvertLinear},
    {kPressureUnits, 6, 13, "PRESSURE", ConvertLinear},
    {kMdotUnits, 2, 14, "MDOT", ConvertLinear},
    {kMdotaUnits, 2, 15, "MDOTA", ConvertLinear},
    {kDviscUnits, 4, 16, "DVISC", ConvertLinear},
    {kDensityUnits, 4, 17, "DENSITY", ConvertLinear},
    {kCondUnits, 4, 18, "COND", ConvertLinear},
    {kHtcUnits, 2, 19, "HTC", ConvertLinear},
    {kCpUnits, 3, 20, "CP", ConvertLinear},
    {kEnergyUnits, 6, 21, "ENERGY", ConvertLinear},
    {kExpandUnits, 4, 22, "EXPAND", ConvertLinear},
    {kStefanUnits, 2, 23, "STEFAN", ConvertLinear},
    {kDiffUnits, 2, 24, "DIFF", ConvertLinear},
    {kAngvelUnits, 2, 25, "ANGVEL", ConvertLinear},
    {kDkdtUnits, 4, 26, "DKDT", ConvertLinear},
    {kDvisdtUnits, 4, 27, "DVISDT", ConvertLinear},
    {kResistUnits, 4, 28, "RESIST", ConvertLinear},
    {kAccelerationUnits, 2, 29, "ACCELERATION", ConvertLinear},
    {kSpenergyUnits, 4, 30, "SPENERGY", ConvertLinear},
    {kSpdispUnits, 2, 31, "SPDISP", ConvertLinear},
    {kRtimeUnits, 8, 32, "RTIME", ConvertLinear},
    {kPowerdissUnits, 2, 33, "POWERDISS", ConvertLinear},
    {kHtcaUnits, 2, 34, "HTCA", ConvertLinear},
    {kRhtcUnits, 3, 35, "RHTC", ConvertLinear},
    {kPcoeffUnits, 2, 36, "PCOEFF", ConvertLinear},
    {kForcevUnits, 2, 37, "FORCEV", ConvertLinear},
    {kPowdissaUnits, 2, 38, "POWDISSA", ConvertLinear},
    {kPowdissvUnits, 2, 39, "POWDISSV", ConvertLinear},
    {kMdotvUnits, 2, 40, "MDOTV", ConvertLinear},
    {kDeltatUnits, 2, 41, "DELTAT", ConvertLinear},
    {kRlengthUnits, 8, 42, "RLENGTH", ConvertLinear},
    {kDimensionlessUnits, 1, 43, "DIMENSIONLESS", ConvertLinear},
    {kConcentrationUnits, 3, 44, "CONCENTRATION", ConvertLinear},
    {kPcoeffvolUnits, 2, 45, "PCOEFFVOL", ConvertLinear},
    {kPcoeffareaUnits, 2, 46, "PCOEFFAREA", ConvertLinear},
    {kTcoeffvolUnits, 2, 47, "TCOEFFVOL", ConvertLinear},
    {kFrequencyUnits, 4, 48, "FREQUENCY", ConvertLinear},
    {kEconductUnits, 2, 49, "ECONDUCT", ConvertLinear},
    {kMconductUnits, 1, 50, "MCONDUCT", ConvertLinear},
    {kVoltageUnits, 3, 51, "VOLTAGE", ConvertLinear},
    {kImpedanceUnits, 4, 52, "IMPEDANCE", ConvertLinear},
    {kInductanceUnits, 4, 53, "INDUCTANCE", ConvertLinear},
    {kCapacitanceUnits, 5, 54, "CAPACITANCE", ConvertLinear},
    {kEfieldUnits, 3, 55, "EFIELD", ConvertLinear},
    {kHfieldUnits, 1, 56, "HFIELD", ConvertLinear},
    {kCurrentUnits, 2, 57, "CURRENT", ConvertLinear},
    {kLengthtimeUnits, 9, 58, "LENGTHTIME", ConvertLinear},
    {kElecresistivityUnits, 2, 59, "ELECRESISTIVITY", ConvertLinear},
    {kElecresistivitycoeffUnits, 2, 60, "ELECRESISTIVITYCOEFF", ConvertLinear},
    {kThicknessUnits, 4, 61, "THICKNESS", ConvertLinear},
    {kThermalcapacitanceUnits, 2, 62, "THERMALCAPACITANCE", ConvertLinear},
    {kTemperaturelUnits, 10, 63, "TEMPERATUREL", ConvertLinear},
    {kVolrateoverpowerUnits, 4, 64, "VOLRATEOVERPOWER", ConvertLinear},
    {kSpecextcoeffUnits, 2, 65, "SPECEXTCOEFF", ConvertLinear},
    {kTimesolarUnits, 2, 66, "TIMESOLAR", ConvertLinear},
    {kCurrentaUnits, 5, 67, "CURRENTA", ConvertLinear},
    {kCurrentvUnits, 2, 68, "CURRENTV", ConvertLinear},
    {kElecresareaUnits, 4, 69, "ELECRESAREA", ConvertLinear},
    {kEndunitUnits, 1, 70, "ENDUNIT", ConvertLinear},
};

namespace {

// Whether the factor rule applies to every pair of positions of `row` with no further test. Every
// row but the temperature row converts by the factor rule (CatalogueIsConsistent checks the
// converters; the row is named here because a sanitizing GCC does not compare function addresses
// in a constant expression).
constexpr bool IsPlainLinear(int row) {
  const UnitClassRecord& record = UnitCatalogue[row];
  // Factors alone cannot convert temperatures: degC and K both store 1.0, so the factor rule would
  // turn 20 degC into 20 K. A row whose id is not its position is refused as well, since a caller
  // indexing by class id would otherwise get another class's factors.
  if (row == kTemperatureClass || record.classId != row) return false;
  for (int unit = 0; unit < record.unitCount; ++unit) {
    // The factors are later looked up by position alone, so a stored index that disagrees with its
    // position rules out the shortcut. This is the test that excludes the end marker's row: its
    // one unit sits at position 0 but stores 70.
    if (record.units[unit].index != unit) return false;
  }
  return true;
}

// Every row's factors, row after row, in position order (kFactors), and where each row's begin.
constexpr std::array<int, kUnitCatalogueRows + 1> FactorOffsets() {
  // One element more than there are rows: the first stays 0 from the value initialization, and the
  // last ends up as the total number of units, which gives the size of kFactors.
  std::array<int, kUnitCatalogueRows + 1> offsets{};
  for (int row = 0; row < kUnitCatalogueRows; ++row) {
    // A running sum. LENGTH has 8 units, MASS 3, TIME 8 and ANGLE 2, so the offsets start 0, 8,
    // 11, 19, 21, and TEMPERATURE's four factors take places 21 to 24. Each row's end is the next
    // row's beginning, so no gaps arise.
    offsets[row + 1] = offsets[row] + UnitCatalogue[row].unitCount;
  }
  return offsets;
}
// Must be a constant rather than a plain call result kept at run time, because its last element is
// used as an array size just below.
constexpr std::array<int, kUnitCatalogueRows + 1> kFactorOffsets = FactorOffsets();

// Flattens the factors scattered over the unit arrays into one contiguous block. The temperature
// row and the end marker are copied too, although the plain factor rule does not apply to them;
// this keeps the offsets uniform, with no row needing a special case. The size is therefore
// kUnitTotal plus one, the extra place being the end marker's unit.
constexpr std::array<double, kFactorOffsets[kUnitCatalogueRows]> Factors() {
  std::array<double, kFactorOffsets[kUnitCatalogueRows]> factors{};
  for (int row = 0; row < kUnitCatalogueRows; ++row) {
    for (int unit = 0; unit < UnitCatalogue[row].unitCount; ++unit) {
      // The row's offset plus the unit's position gives the place: lbm is unit 2 of MASS, whose
      // factors begin at 8, so 2.2046229620740916 lands in element 10. The position is used here,
      // not the unit's stored index; for the end marker that index is 70 and would point outside
      // the row's share.
      factors[kFactorOffsets[row] + unit] = UnitCatalogue[row].units[unit].factor;
    }
  }
  return factors;
}
// Has static storage on purpose: the conversion table below keeps pointers into this array, and
// only the address of an object with static storage may appear in a constant expression's result.
constexpr std::array<double, kFactorOffsets[kUnitCatalogueRows]> kFactors = Factors();

// Builds the compact table that conversions read: for each row, where its factors start and how
// many of its units the plain factor rule covers. Everything comes from UnitCatalogue, so a
// changed factor or a new unit reaches this table without a second edit.
constexpr internal::ConvertRows MakeConvertRows() {
  internal::ConvertRows rows{};
  for (int row = 0; row < kUnitCatalogueRows; ++row) {
    // Set for the special rows as well, so no pointer in a catalogue row is left null. Taking the
    // element's address is valid even for the last row, because every row has at least one unit
    // and its offset is thus below the array's size.
    rows.factors[row] = &kFactors[kFactorOffsets[row]];
    // The count doubles as the mark of a special row: with 0, no unit position is below the bound,
    // so a range test against it fails for each position and the row needs no separate flag.
    // LENGTH gets 8; TEMPERATURE gets 0 although it has 4 units.
    rows.linearUnits[row] =
        IsPlainLinear(row) ? static_cast<std::uint32_t>(UnitCatalogue[row].unitCount) : 0u;
  }
  return rows;
}

}  // namespace

namespace internal {

// Being constexpr, the table is complete before any code runs, so conversions made during the
// start-up of other translation units already see it filled. It has to follow kFactors, into which
// its pointers lead.
constexpr ConvertRows kConvertRows = MakeConvertRows();

}  // namespace internal

namespace {

// ConvertUnits takes every row but the temperature row and the end marker by the factor rule
// after its range tests alone, with the row's own factors; those two go its slower way.
constexpr bool OnlyTwoRowsAreSpecial() {
  for (int row = 0; row < kUnitCatalogueRows; ++row) {
    const UnitClassRecord& record = UnitCatalogue[row];
    // These are rows 4 and 70. A further class that needs its own formula has to be added here and
    // in IsPlainLinear together, or the comparison on the next line stops the build.
    const bool special = row == kTemperatureClass || row == kUnitClassCount;
    // The two values must be opposites, so equality is the failure. It catches both directions: an
    // ordinary row that lost the shortcut, say through a wrong unit index, and a special row that
    // gained it.
    if (IsPlainLinear(row) == special) return false;
    const auto linear = special ? 0u : static_cast<std::uint32_t>(record.unitCount);
    // Checks the finished table and not just the predicate, so a mistake in MakeConvertRows is
    // found as well as one in IsPlainLinear.
    if (internal::kConvertRows.linearUnits[row] != linear) return false;
    // The factors are the row's own, bit for bit, in position order.
    for (int unit = 0; unit < record.unitCount; ++unit) {
      // Compares the bit patterns because == on doubles is looser: it takes 0.0 and -0.0 as equal.
      // Reading through the row's pointer also tests the offsets, since a row that began one place
      // early would yield its neighbour's last factor first; MASS would then start with the mil
      // factor instead of 1.0.
      if (std::bit_cast<std::uint64_t>(internal::kConvertRows.factors[row][unit]) !=
          std::bit_cast<std::uint64_t>(record.units[unit].factor)) {
        return false;
      }
    }
  }
  return true;
}
// Evaluated by the compiler alone: a broken table is a build error, and nothing is left to run at
// start-up.
static_assert(OnlyTwoRowsAreSpecial());

// Takes the array by reference so that N is deduced from its real extent; passed as a pointer it
// would have lost the length that is to be checked.
template <std::size_t N>
constexpr bool HasCount(int row, const UnitRecord (&units)[N]) {
  // The count alone would not do, since many classes have equally long arrays: FORCE and MDOT both
  // have 2 units, and swapping their arrays would keep every count right. Comparing the address as
  // well ties the row to its own array.
  return UnitCatalogue[row].units == units && UnitCatalogue[row].unitCount == int(N);
}

// Compares characters because two equal string literals need not share an address, and std::strcmp
// cannot be called in a constant expression. Both arguments must be non-null and end in a zero
// character.
constexpr bool SameText(const char* a, const char* b) {
  // Only the end of a is tested: if b ends first, its zero differs from a's character and the loop
  // stops there, so neither string is read past its end.
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // Equal here means that both strings ended together. For "m" and "mm" the loop stops at a's
  // terminator while b still has an 'm', so the result is false.
  return *a == *b;
}

// Ids, indices, base factors and converters are as the conversions need them, unit names are
// distinct within a class, and the classes hold kUnitTotal units. ConvertUnits relies on this
// instead of reading the ids, indices and converters on each call: every row's classId is its
// position, every unit's index is its position except in the end marker's row, and the
// converter is ConvertTemperature exactly in row kTemperatureClass.
constexpr bool CatalogueIsConsistent() {
  int total = 0;
  for (int row = 0; row < kUnitCatalogueRows; ++row) {
    const UnitClassRecord& record = UnitCatalogue[row];
    // The lower bound makes the read of units[0] on the next line valid. The upper bound is just
    // what the largest row, TEMPERATUREL with 10 units, needs, so an eleventh unit in a class
    // means raising it.
    if (record.classId != row || record.unitCount < 1 || record.unitCount > 10) return false;
    // Position 0 is the base unit, and the other factors say how many of a unit make one of it: 1
    // m is 100 cm. The comparison is exact, which is fine for 1.0, a value a double holds exactly.
    if (record.units[0].factor != 1.0) return false;
    if (record.converter != (row == kTemperatureClass ? ConvertTemperature : ConvertLinear)) {
      return false;
    }
    for (int unit = 0; unit < record.unitCount; ++unit) {
      // The end marker stores its own class number, 70, instead of a position, so it is the one
      // row with a different expectation.
      const int expected_index = row == kUnitClassCount ? kUnitClassCount : unit;
      if (record.units[unit].index != expected_index) return false;
      // Written as a negated test so that a NaN is refused too; factor <= 0.0 would be false for
      // it and let it through. A zero factor could not be divided by.
      if (!(record.units[unit].factor > 0.0)) return false;
      // Looks only at earlier units, so each pair is compared once. Names may repeat between
      // classes, as "m" does in LENGTH and LENGTHTIME, so a name identifies a unit only together
      // with its class.
      for (int other = 0; other < unit; ++other) {
        if (SameText(record.units[other].name, record.units[unit].name)) return false;
      }
    }
    // The end marker's unit is left out of the total, so kUnitTotal counts real units only. Adding
    // a unit to a class therefore also means raising kUnitTotal.
    if (row < kUnitClassCount) total += record.unitCount;
  }
  return total == kUnitTotal;
}

static_assert(CatalogueIsConsistent());
// The end marker's row converts nothing: no unit of it stores its own position, so every pair
// of its positions fails the index test.
constexpr bool EndMarkerRefusesEveryPair() {
  const UnitClassRecord& record = UnitCatalogue[kUnitClassCount];
  for (int unit = 0; unit < record.unitCount; ++unit) {
    // With one unit, the only position is 0 and the stored index is 70, so the row passes.
    if (record.units[unit].index == unit) return false;
  }
  return true;
}
static_assert(EndMarkerRefusesEveryPair());
// The temperature formulas cover the positions 0 to 3, all the class has.
static_assert(UnitCatalogue[kTemperatureClass].unitCount == 4);
// Every row's literal count matches its unit array.
static_assert(HasCount(0, kLengthUnits) && HasCount(1, kMassUnits) && HasCount(2, kTimeUnits));
// The row numbers are literals so that position and array are checked against each other: a class
// inserted in the middle of the catalogue shifts every later row and breaks these assertions from
// that point on.
static_assert(HasCount(3, kAngleUnits) && HasCount(4, kTemperatureUnits) &&
              HasCount(5, kPowerUnits));
static_assert(HasCount(6, kPoweraUnits) && HasCount(7, kPowervUnits) && HasCount(8, kAreaUnits));
static_assert(HasCount(9, kVolumeUnits) && HasCount(10, kVelocityUnits) &&
              HasCount(11, kVolrateUnits));
// Adding a unit to one of these arrays without changing the count in UnitCatalogue fails here,
// before the new unit could go unnoticed outside the row's range.
static_assert(HasCount(12, kForceUnits) && HasCount(13, kPressureUnits) &&
              HasCount(14, kMdotUnits));
static_assert(HasCount(15, kMdotaUnits) && HasCount(16, kDviscUnits) &&
              HasCount(17, kDensityUnits));
static_assert(HasCount(18, kCondUnits) && HasCount(19, kHtcUnits) && HasCount(20, kCpUnits));
static_assert(HasCount(21, kEnergyUnits) && HasCount(22, kExpandUnits) &&
              HasCount(23, kStefanUnits));
static_assert(HasCount(24, kDiffUnits) && HasCount(25, kAngvelUnits) && HasCount(26, kDkdtUnits));
static_assert(HasCount(27, kDvisdtUnits) && HasCount(28, kResistUnits) &&
              HasCount(29, kAccelerationUnits));
static_assert(HasCount(30, kSpenergyUnits) && HasCount(31, kSpdispUnits) &&
              HasCount(32, kRtimeUnits));
static_assert(HasCount(33, kPowerdissUnits) && HasCount(34, kHtcaUnits) &&
              HasCount(35, kRhtcUnits));
static_assert(HasCount(36, kPcoeffUnits) && HasCount(37, kForcevUnits) &&
              HasCount(38, kPowdissaUnits));
static_assert(HasCount(39, kPowdissvUnits) && HasCount(40, kMdotvUnits) &&
              HasCount(41, kDeltatUnits));
// DIMENSIONLESS has a single unit but is still an ordinary linear row: its position 0 stores index
// 0, so it gets a linear count of 1, unlike the equally short end marker.
static_assert(HasCount(42, kRlengthUnits) && HasCount(43, kDimensionlessUnits) &&
              HasCount(44, kConcentrationUnits));
static_assert(HasCount(45, kPcoeffvolUnits) && HasCount(46, kPcoeffareaUnits) &&
              HasCount(47, kTcoeffvolUnits));
static_assert(HasCount(48, kFrequencyUnits) && HasCount(49, kEconductUnits) &&
              HasCount(50, kMconductUnits));
static_assert(HasCount(51, kVoltageUnits) && HasCount(52, kImpedanceUnits) &&
              HasCount(53, kInductanceUnits));
static_assert(HasCount(54, kCapacitanceUnits) && HasCount(55, kEfieldUnits) &&
              HasCount(56, kHfieldUnits));
static_assert(HasCount(57, kCurrentUnits) && HasCount(58, kLengthtimeUnits) &&
              HasCount(59, kElecresistivityUnits));
static_assert(HasCount(60, kElecresistivitycoeffUnits) && HasCount(61, kThicknessUnits) &&
              HasCount(62, kThermalcapacitanceUnits));
static_assert(HasCount(63, kTemperaturelUnits) && HasCount(64, kVolrateoverpowerUnits) &&
              HasCount(65, kSpecextcoeffUnits));
static_assert(HasCount(66, kTimesolarUnits) && HasCount(67, kCurrentaUnits) &&
              HasCount(68, kCurrentvUnits));
// Completes the rows 0 to 70. The arrays differ in type by their length, so no loop over the rows
// can do this, and a new class needs its own HasCount term.
static_assert(HasCount(69, kElecresareaUnits) && HasCount(70, kEndunitUnits));
// Pins kUnitClassCount to the end marker, the row right after the last real class. If a class were
// added and the number of rows raised but kUnitClassCount left as it was, that index would name
// the new class and the text comparison would fail.
static_assert(SameText(UnitCatalogue[kUnitClassCount].className, "ENDUNIT") &&
              UnitCatalogue[kUnitClassCount].unitCount == 1 &&
              SameText(UnitCatalogue[kUnitClassCount].units[0].name, "ENDUNIT"));

}  // namespace

}  // namespace qiv
