/*
 * Checks the motor models that CreateStepperMotor returns: conversion between revolutions, rpm or
 * rpm² and the device's microsteps, the range of positions that fit, and the choice of model from
 * the type text. Conversion results are compared for exact equality, so the tests also fix the
 * order of the arithmetic, where another order would round differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "stepper/StepperMotorModels.h"

namespace {

TEST(StepperMotorTest, ConvertsAtThirtyTwoHundredMicrostepsPerRevolution) {
    const StepperMotorPtr motor = CreateStepperMotor("1204");
    EXPECT_EQ(motor->ToDevicePosition(1.0), 3200);
    EXPECT_EQ(motor->ToDevicePosition(-2.5), -8000);
    EXPECT_EQ(motor->FromDevicePosition(-6400), -2.0);
    // 60 rpm is one revolution per second, hence 3200 microsteps per second. For acceleration the
    // factor is 60 * 60, so 3600 rpm² gives the same number.
    EXPECT_EQ(motor->ToDeviceVelocity(60.0), 3200.0);
    EXPECT_EQ(motor->FromDeviceVelocity(3200.0), 60.0);
    EXPECT_EQ(motor->ToDeviceAcceleration(3600.0), 3200.0);
    // Multiplying by 1/3600 and 1/60 rounds differently from dividing.
    EXPECT_EQ(motor->ToDeviceAcceleration(3.0), 2.6666666666666665);
    EXPECT_EQ(motor->ToDeviceVelocity(31.0), 1653.3333333333333);
    // Dividing by the microsteps per unit rounds differently from scaling.
    EXPECT_EQ(motor->FromDeviceVelocity(3.0), 0.056249999999999994);  // not 3 * 60 / 3200
    EXPECT_EQ(motor->FromDevicePosition(70), 0.021875);               // not 70 * (1 / 3200)
}

TEST(StepperMotorTest, AccelerationReadBackFallsJustShortOfWhatWasWritten) {
    const StepperMotorPtr motor = CreateStepperMotor("3300");
    // The result is the nearest double below 3600, so code that compares an acceleration it reads
    // back needs a tolerance.
    EXPECT_EQ(motor->FromDeviceAcceleration(3200.0), std::nextafter(3600.0, 0.0));
}

TEST(StepperMotorTest, PositionsTruncateTowardZero) {
    const StepperMotorPtr motor = CreateStepperMotor("3305");
    struct Case {
        double revolutions;
        std::int64_t microsteps;
    };
    for (const Case& c :
         {Case{0.9999 / 3200, 0}, Case{-0.9999 / 3200, 0}, Case{1.9999 / 3200, 1}, Case{-1.9999 / 3200, -1}}) {
        // Rounding or flooring would fail here: 1.9999 microsteps must give 1, and -0.9999 must
        // give 0 rather than -1.
        EXPECT_EQ(motor->ToDevicePosition(c.revolutions), c.microsteps) << c.revolutions;
    }
    // The round trip lands one microstep closer to zero where the product
    // falls just short of the whole number.
    EXPECT_EQ(motor->ToDevicePosition(motor->FromDevicePosition(29)), 28);
    EXPECT_EQ(motor->ToDevicePosition(motor->FromDevicePosition(-29)), -28);
    EXPECT_EQ(motor->ToDevicePosition(motor->FromDevicePosition(3200)), 3200);
}

TEST(StepperMotorTest, DevicePositionFitsOnlyWithinSigned64Bits) {
    const StepperMotorPtr motor = CreateStepperMotor("1204");
    const double limit = 0x1p63 / 3200;  // revolutions at 2^63 microsteps
    struct Case {
        double revolutions;
        bool fits;
    };
    for (const Case& c :
         {Case{0.0, true}, Case{-limit, true}, Case{std::nextafter(limit, 0.0), true}, Case{limit, false},
          Case{std::nextafter(-limit, -1e30), false}, Case{std::numeric_limits<double>::quiet_NaN(), false},
          Case{std::numeric_limits<double>::infinity(), false},
          Case{-std::numeric_limits<double>::infinity(), false}}) {
        // The signed range runs from -2^63 to 2^63 - 1, so -limit fits and limit does not.
        // Converting a double outside it to an integer is undefined in C++, so a caller has to ask
        // this before ToDevicePosition.
        EXPECT_EQ(motor->FitsDevicePosition(c.revolutions), c.fits) << c.revolutions;
    }
    EXPECT_EQ(motor->ToDevicePosition(-limit), std::numeric_limits<std::int64_t>::min());
}

TEST(StepperMotorTest, MotorTypeNamesTheModelExactlyAndEveryOtherTextIsA1204) {
    struct Case {
        const char* motorType;
        const char* name;
        double ratedCurrent;
    };
    // "28BYGH102" is a model's name, not a type text, so it gives the default model with 0.5 like
    // the padded texts.
    for (const Case& c : {Case{"3300", "28BYGH102", 0.33}, Case{"3305", "39BYGH013", 0.4},
                          Case{"1204", "SY20STH30", 0.5}, Case{"", "SY20STH30", 0.5}, Case{" 3300", "SY20STH30", 0.5},
                          Case{"3305 ", "SY20STH30", 0.5}, Case{"28BYGH102", "SY20STH30", 0.5}}) {
        const StepperMotorPtr motor = CreateStepperMotor(c.motorType);
        ASSERT_NE(motor, nullptr) << '"' << c.motorType << '"';
        EXPECT_EQ(motor->Name(), c.name) << '"' << c.motorType << '"';
        EXPECT_EQ(motor->RatedCurrent(), c.ratedCurrent) << '"' << c.motorType << '"';
        // Step angle and microsteps are the same for the three models, so the choice of type
        // changes the current but not the conversion.
        EXPECT_EQ(motor->StepAngle(), 1.8);
        EXPECT_EQ(motor->ToDevicePosition(1.0), 3200);
    }
}

}  // namespace
