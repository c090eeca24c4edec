#version 330 core
// Default theme: ribbons of the dashboard's sky blue and amber flowing over
// its deep violet, with a slow swell of the background.
uniform vec2 iResolution;
uniform float iTime;
out vec4 fragColor;

const vec3 BG = vec3(0x25, 0x20, 0x40) / 255.0;
const vec3 TRACK = vec3(0x33, 0x2e, 0x55) / 255.0;
const vec3 BLUE = vec3(0x60, 0xc0, 0xff) / 255.0;
const vec3 AMBER = vec3(0xff, 0x90, 0x40) / 255.0;

float ribbon(float y, float centre, float width)
{
    return smoothstep(width, width * 0.35, abs(y - centre));
}

void main()
{
    vec2 uv = gl_FragCoord.xy / iResolution;
    float t = iTime;
    float x = uv.x * 6.2832;
    vec3 col = mix(BG, TRACK, 0.5 + 0.5 * sin(t * 0.6 + uv.x * 3.0 - uv.y * 2.0));

    float c1 = 0.5 + 0.28 * sin(x * 0.9 + t * 1.1) + 0.08 * sin(x * 2.3 - t * 1.7);
    float c2 = 0.5 + 0.28 * sin(x * 0.7 - t * 0.9 + 2.0) + 0.08 * sin(x * 1.9 + t * 1.3);
    col = mix(col, BLUE, ribbon(uv.y, c1, 0.09));
    col = mix(col, AMBER, ribbon(uv.y, c2, 0.07));
    fragColor = vec4(col, 1.0);
}
