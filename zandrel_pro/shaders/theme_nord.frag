#version 330 core
// Nord theme: curtains of northern lights in the frost blues over the polar
// night, with an occasional aurora-orange fringe.
uniform vec2 iResolution;
uniform float iTime;
out vec4 fragColor;

const vec3 NIGHT = vec3(0x2e, 0x34, 0x40) / 255.0;
const vec3 NIGHT_LOW = vec3(0x1f, 0x23, 0x2b) / 255.0;
const vec3 FROST = vec3(0x88, 0xc0, 0xd0) / 255.0;
const vec3 FROST_GREEN = vec3(0x8f, 0xbc, 0xbb) / 255.0;
const vec3 FROST_DEEP = vec3(0x5e, 0x81, 0xac) / 255.0;
const vec3 AURORA = vec3(0xd0, 0x87, 0x70) / 255.0;

void main()
{
    vec2 uv = gl_FragCoord.xy / iResolution;
    float t = iTime;
    vec3 col = mix(NIGHT_LOW, NIGHT, uv.y);

    // Curtain: a wavy horizontal band whose folds drift sideways.
    float fold = sin(uv.x * 11.0 + t * 0.9) * 0.06 + sin(uv.x * 23.0 - t * 1.6) * 0.025;
    float centre = 0.55 + 0.18 * sin(t * 0.45 + uv.x * 2.2) + fold;
    float d = uv.y - centre;
    float band = smoothstep(0.22, 0.0, abs(d));
    float rays = 0.6 + 0.4 * sin(uv.x * 60.0 + t * 2.5 + sin(uv.x * 7.0 + t) * 3.0);
    vec3 light = mix(FROST_DEEP, FROST, smoothstep(-0.15, 0.05, d));
    light = mix(light, FROST_GREEN, smoothstep(0.05, 0.15, d));
    col = mix(col, light, clamp(band * rays * 1.3, 0.0, 1.0));

    // Orange fringe along the lower edge now and then.
    float fringe = smoothstep(0.035, 0.0, abs(d + 0.17)) * (0.5 + 0.5 * sin(t * 0.7 + uv.x * 5.0));
    col = mix(col, AURORA, fringe * 0.8);
    fragColor = vec4(col, 1.0);
}
