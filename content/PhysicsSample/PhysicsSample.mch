DRVT 1
// The physics sample's mechanisms, written by hand (members left out keep their defaults):
//   "Box"    a unit box of mass 1 on a body;
//   "Floor"  a unit box without a body: a static hull (the entity stretches it);
//   "Door"   a unit box on a body, hinged to the world about its frame's Y axis at its -x edge,
//            stops 0 and 90 degrees (the entity stretches it to 1 x 2 x 0.1);
//   "Car"    a chassis of 2 x 0.5 x 4 on a body, and four wheels, cylinders of radius 0.4 and
//            width 0.3 lying along X, each on a wheel joint that does not steer and has no
//            spring offset. The total mass of 120 puts 100 on the chassis and 5 on each wheel:
//            a part's share goes by the diagonal of its shape's box (4.5 for the chassis,
//            1.17047 for a wheel) times its relative mass. Part indices (pre-order): 0 Chassis,
//            1 WheelFL, 2 WheelFR, 3 WheelRL, 4 WheelRR; the wheels do not collide with the
//            chassis: pairs (1,0), (2,0), (3,0), (4,0), bits 0, 1, 3 and 6.
// No body uses randomised friction: its random state is not saved with a game.
{
  resource -1 null = CMechanismTemplateHolder #0 {
    level CMechanismTemplateHolder 1 {
      1 = DCTR [
        CMechanismTemplate #1 {
          level CMechanismTemplate 7 {
            1 = ident "Box";
            2 = 1;
            3 = {
              level CMechanismPartTemplate 6 {
                1 = ident "Box";
                3 = CDynamicBodyTemplate #2 { level CBodyTemplate 1 { 1 = 0; } };
                5 = STAR [
                  { level CMechanismShapeTemplate 8 {
                    4 = CPrimitiveHullTemplate #3 {
                      level CPrimitiveHullTemplate 1 {
                        49 = { level CPrimitiveDesc 3 { 1 = PRT_BOX; 2 = 1; 3 = 1; 4 = 1; } };
                      }
                    };
                  } }
                ];
              }
            };
          }
        }
        CMechanismTemplate #4 {
          level CMechanismTemplate 7 {
            1 = ident "Floor";
            3 = {
              level CMechanismPartTemplate 6 {
                1 = ident "Floor";
                5 = STAR [
                  { level CMechanismShapeTemplate 8 {
                    4 = CPrimitiveHullTemplate #5 {
                      level CPrimitiveHullTemplate 1 {
                        49 = { level CPrimitiveDesc 3 { 1 = PRT_BOX; 2 = 1; 3 = 1; 4 = 1; } };
                      }
                    };
                  } }
                ];
              }
            };
          }
        }
        CMechanismTemplate #6 {
          level CMechanismTemplate 7 {
            1 = ident "Door";
            2 = 20;
            3 = {
              level CMechanismPartTemplate 6 {
                1 = ident "Door";
                3 = CDynamicBodyTemplate #7 { level CBodyTemplate 1 { 1 = 0; } };
                4 = CHingeJointTemplate #8 {
                  level CJointTemplate 1 {
                    1 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = -0.5; 2 = 0; 3 = 0; } }; } };
                  }
                  level CHingeJointTemplate 1 { 1 = 0; 2 = 90; }
                };
                5 = STAR [
                  { level CMechanismShapeTemplate 8 {
                    4 = CPrimitiveHullTemplate #9 {
                      level CPrimitiveHullTemplate 1 {
                        49 = { level CPrimitiveDesc 3 { 1 = PRT_BOX; 2 = 1; 3 = 1; 4 = 1; } };
                      }
                    };
                  } }
                ];
              }
            };
          }
        }
        CMechanismTemplate #10 {
          level CMechanismTemplate 7 {
            1 = ident "Car";
            2 = 120;
            5 = bytes [ 4B ];
            3 = {
              level CMechanismPartTemplate 6 {
                1 = ident "Chassis";
                3 = CDynamicBodyTemplate #11 { level CBodyTemplate 1 { 1 = 0; } };
                5 = STAR [
                  { level CMechanismShapeTemplate 8 {
                    4 = CPrimitiveHullTemplate #12 {
                      level CPrimitiveHullTemplate 1 {
                        49 = { level CPrimitiveDesc 3 { 1 = PRT_BOX; 2 = 2; 3 = 0.5; 4 = 4; } };
                      }
                    };
                  } }
                ];
                6 = STAR [
                  { level CMechanismPartTemplate 6 {
                    1 = ident "WheelFL";
                    9 = 0.19223;  // relative mass: 5 of the 120
                    2 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = 1.15; 2 = -0.3; 3 = 1.4; } }; } };
                    3 = CDynamicBodyTemplate #13 { level CBodyTemplate 1 { 1 = 0; } };
                    4 = CWheelJointTemplate #14 {
                      level CWheelJointTemplate 1 { 1 = 0; 2 = 0; 8 = 0; }
                    };
                    5 = STAR [
                      { level CMechanismShapeTemplate 8 {
                        4 = CPrimitiveHullTemplate #15 {
                          level CHullTemplate 1 {
                            1 = { level QuatVect 1 { 1 = { level Quaternion4f 1 { 1 = 0; 2 = 0; 3 = 0.70710678; 4 = 0.70710678; } }; } };
                          }
                          level CPrimitiveHullTemplate 1 {
                            49 = { level CPrimitiveDesc 3 { 1 = PRT_CYLINDER; 2 = 0.8; 3 = 0.3; } };
                          }
                        };
                      } }
                    ];
                  } }
                  { level CMechanismPartTemplate 6 {
                    1 = ident "WheelFR";
                    9 = 0.19223;  // relative mass: 5 of the 120
                    2 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = -1.15; 2 = -0.3; 3 = 1.4; } }; } };
                    3 = CDynamicBodyTemplate #16 { level CBodyTemplate 1 { 1 = 0; } };
                    4 = CWheelJointTemplate #17 {
                      level CWheelJointTemplate 1 { 1 = 0; 2 = 0; 8 = 0; }
                    };
                    5 = STAR [
                      { level CMechanismShapeTemplate 8 {
                        4 = CPrimitiveHullTemplate #18 {
                          level CHullTemplate 1 {
                            1 = { level QuatVect 1 { 1 = { level Quaternion4f 1 { 1 = 0; 2 = 0; 3 = 0.70710678; 4 = 0.70710678; } }; } };
                          }
                          level CPrimitiveHullTemplate 1 {
                            49 = { level CPrimitiveDesc 3 { 1 = PRT_CYLINDER; 2 = 0.8; 3 = 0.3; } };
                          }
                        };
                      } }
                    ];
                  } }
                  { level CMechanismPartTemplate 6 {
                    1 = ident "WheelRL";
                    9 = 0.19223;  // relative mass: 5 of the 120
                    2 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = 1.15; 2 = -0.3; 3 = -1.4; } }; } };
                    3 = CDynamicBodyTemplate #19 { level CBodyTemplate 1 { 1 = 0; } };
                    4 = CWheelJointTemplate #20 {
                      level CWheelJointTemplate 1 { 1 = 0; 2 = 0; 8 = 0; }
                    };
                    5 = STAR [
                      { level CMechanismShapeTemplate 8 {
                        4 = CPrimitiveHullTemplate #21 {
                          level CHullTemplate 1 {
                            1 = { level QuatVect 1 { 1 = { level Quaternion4f 1 { 1 = 0; 2 = 0; 3 = 0.70710678; 4 = 0.70710678; } }; } };
                          }
                          level CPrimitiveHullTemplate 1 {
                            49 = { level CPrimitiveDesc 3 { 1 = PRT_CYLINDER; 2 = 0.8; 3 = 0.3; } };
                          }
                        };
                      } }
                    ];
                  } }
                  { level CMechanismPartTemplate 6 {
                    1 = ident "WheelRR";
                    9 = 0.19223;  // relative mass: 5 of the 120
                    2 = { level QuatVect 1 { 2 = { level Vector3f 1 { 1 = -1.15; 2 = -0.3; 3 = -1.4; } }; } };
                    3 = CDynamicBodyTemplate #22 { level CBodyTemplate 1 { 1 = 0; } };
                    4 = CWheelJointTemplate #23 {
                      level CWheelJointTemplate 1 { 1 = 0; 2 = 0; 8 = 0; }
                    };
                    5 = STAR [
                      { level CMechanismShapeTemplate 8 {
                        4 = CPrimitiveHullTemplate #24 {
                          level CHullTemplate 1 {
                            1 = { level QuatVect 1 { 1 = { level Quaternion4f 1 { 1 = 0; 2 = 0; 3 = 0.70710678; 4 = 0.70710678; } }; } };
                          }
                          level CPrimitiveHullTemplate 1 {
                            49 = { level CPrimitiveDesc 3 { 1 = PRT_CYLINDER; 2 = 0.8; 3 = 0.3; } };
                          }
                        };
                      } }
                    ];
                  } }
                ];
              }
            };
          }
        }
      ];
    }
  };
}
